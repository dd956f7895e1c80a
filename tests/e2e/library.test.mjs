// The song library in the real program against the backend stand-in: songs enter from a WAV
// dropped on the file tab, from a search result heard first through the ranged preview stream,
// and from a pasted link that the download queue then fetches with the yt-dlp stand-in; a song
// is edited, the page filtered and searched, a song deleted; a second member whose right to
// delete songs is taken away while the menu is open sees the refusal. The page, a card menu and
// every tab of the dialog are photographed into out/.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, beforeEach, describe, test } from "node:test";

import { freshHome, outDir, repoRoot, silenceAudio, startBackend, startProgram } from "./harness.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const PASSWORD = "segredo123";
const stamp = Date.now().toString(36);

const literal = (text) => (text.includes("'") ? `concat('${text.split("'").join(`', "'", '`)}')` : `'${text}'`);
const button = (text) => `//button[normalize-space(.)=${literal(text)}]`;

/** A home whose sound goes nowhere, with the tool stand-ins installed. */
function libraryHome(prefix) {
  const env = silenceAudio(freshHome(prefix));
  const appData = path.join(env.XDG_DATA_HOME, "com.hymnarion.app");
  execFileSync("bash", [path.join(repoRoot, "tests/fakes/install.sh"), appData]);
  return { env, audio: path.join(appData, "audio") };
}

/** The page driven through WebDriver: visible elements by XPath, real pointer moves and clicks. */
function driver(s) {
  const find = (xpath, what = xpath, timeout = 20000) =>
    s.waitFor(
      async () => {
        for (const el of await s.cmd("POST", "/elements", { using: "xpath", value: xpath })) {
          const id = el[ELEMENT];
          if (await s.cmd("GET", `/element/${id}/displayed`).catch(() => false)) return id;
        }
        return null;
      },
      { what, timeout },
    );
  const pointer = (steps) =>
    s.cmd("POST", "/actions", {
      actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: steps }],
    });
  const d = {
    find,
    /** Clicks as a user would, waiting while a toast or a closing dialog still covers the element. */
    async click(xpath) {
      const id = await find(xpath);
      await s.waitFor(() => s.cmd("GET", `/element/${id}/enabled`), { what: `${xpath} enabled` });
      await s.waitFor(
        () =>
          s.cmd("POST", `/element/${id}/click`, {}).then(
            () => true,
            (e) => {
              if (/intercepted/.test(e.message)) return false;
              throw e;
            },
          ),
        { what: `${xpath} uncovered`, timeout: 15000, interval: 250 },
      );
    },
    async type(xpath, text) {
      const id = await find(xpath);
      await s.cmd("POST", `/element/${id}/clear`, {}).catch(() => {});
      await s.cmd("POST", `/element/${id}/value`, { text });
    },
    /** Rests the pointer on `hostCss`, which shows `targetCss` while hovered, then clicks the target. */
    async hoverClick(hostCss, targetCss) {
      const host = await s.find(hostCss);
      await pointer([
        { type: "pointerMove", origin: { [ELEMENT]: host }, x: 0, y: 0, duration: 0 },
        { type: "pause", duration: 300 },
      ]);
      await s.click(await s.find(targetCss));
    },
    /** Moves the pointer away, so hover effects end before a picture. */
    rest: () => pointer([{ type: "pointerMove", origin: "viewport", x: 1, y: 1, duration: 0 }]),
    text: () => s.execute("return document.body.innerText"),
    waitText: (text, timeout = 20000) =>
      s.waitFor(async () => (await d.text()).includes(text), { what: `the text "${text}"`, timeout }),
    waitGone: (text, timeout = 20000) =>
      s.waitFor(async () => !(await d.text()).includes(text), { what: `"${text}" to go`, timeout }),
    /** The titles of the cards on the library page, in their order. */
    titles: () =>
      s.execute(
        `return [...document.querySelectorAll("[data-library-list] [data-song-id]")].map((c) => c.querySelector(".truncate").textContent)`,
      ),
    card: (title) => `//*[@data-song-id][.//div[normalize-space(.)=${literal(title)}]]`,
    cardId: (title) =>
      s.execute(
        `return [...document.querySelectorAll("[data-library-list] [data-song-id]")].find((c) => c.querySelector(".truncate").textContent === arguments[0])?.dataset.songId ?? null`,
        [title],
      ),
    async openMenu(title) {
      const id = await s.waitFor(() => d.cardId(title), { what: `the card of ${title}` });
      await d.hoverClick(`[data-song-id="${id}"]`, `[data-song-id="${id}"] button[aria-label="Mais ações"]`);
      await s.find('[role="menu"]');
      return id;
    },
  };
  return d;
}

async function signIn(s, user, orgId) {
  await s.splashGone();
  await s.type(await s.find('input[name="email"]'), user.email);
  await s.type(await s.find('input[name="password"]'), PASSWORD);
  await s.click(await s.findByText("button[type=submit]", "Entrar"));
  await s.waitFor(async () => (await s.path()) === "/org", { what: "/org after sign-in" });
  await s.execute(`localStorage.setItem("hymnarion_org_id", arguments[0]); location.assign("/library")`, [orgId]);
  await s.waitFor(async () => (await s.path()) === "/library", { what: "the library" });
}

let backend;
let owner;
let member;
let orgId;
let ministries;
let memberRoleId;

before(async () => {
  backend = await startBackend();
  owner = await backend.signUp(`dona-${stamp}@igreja.test`, PASSWORD, "Dona da Biblioteca");
  member = await backend.signUp(`membro-${stamp}@igreja.test`, PASSWORD, "Membro da Equipe");
  orgId = await backend.createOrg(owner, "Igreja da Biblioteca");
  const token = owner.session.access_token;
  ministries = await backend.request("/rest/v1/groups", {
    method: "POST",
    token,
    body: [
      { org_id: orgId, name: "Louvor da manhã", color_index: 0 },
      { org_id: orgId, name: "Jovens", color_index: 2 },
    ],
  });
  const day = 86_400_000;
  // Written with the service key: the creation times lie in the past, which clients cannot set.
  await backend.request("/rest/v1/songs", {
    method: "POST",
    body: [
      ["Aleluia", "Coral Central", 200, "normal", 40],
      ["Santo Espírito", "Ministério Fonte", 300, "playback", 20],
      ["Digno é o Senhor", "Coral Central", 400, "vs", 2],
    ].map(([title, artist, duration_seconds, song_type, daysAgo], i) => ({
      org_id: orgId,
      added_by: owner.user.id,
      youtube_url: `https://youtu.be/libSeed000${i}`,
      title,
      artist,
      duration_seconds,
      song_type,
      created_at: new Date(Date.now() - daysAgo * day).toISOString(),
    })),
  });
  // The second member holds a role that lets them manage songs; the right is taken away later.
  await backend.request("/rest/v1/organization_members", {
    method: "POST",
    body: { user_id: member.user.id, org_id: orgId },
  });
  const [role] = await backend.request("/rest/v1/roles", { method: "POST", body: { org_id: orgId, name: "Músicos" } });
  memberRoleId = role.id;
  await backend.request("/rest/v1/role_permissions", {
    method: "POST",
    body: { role_id: role.id, permission: "manage_songs" },
  });
  await backend.request("/rest/v1/user_role_assignments", {
    method: "POST",
    body: { user_id: member.user.id, org_id: orgId, role_id: role.id, group_id: null },
  });
});

after(async () => {
  await backend?.dispose();
});

const backendSong = async (id) => (await backend.request(`/rest/v1/songs?select=*&id=eq.${id}`))[0] ?? null;
const songGroups = async (id) =>
  (await backend.request(`/rest/v1/song_groups?select=group_id&song_id=eq.${id}`)).map((r) => r.group_id).sort();

describe("the owner's library", () => {
  let s;
  let d;
  let audio;
  let home;

  before(async () => {
    ({ env: home, audio } = libraryHome("hym-e2e-library-"));
    s = await startProgram({ env: home });
    await s.cmd("POST", "/timeouts", { script: 60_000 });
    d = driver(s);
    await signIn(s, owner, orgId);
  });
  after(async () => {
    if (s) writeFileSync(path.join(outDir, "library-program.log"), s.log());
    await s?.close();
  });

  // A test that failed midway must not leave its dialog over the next one.
  beforeEach(async () => {
    await s
      .execute(`document.querySelectorAll('[role="dialog"] button[aria-label="Fechar"]').forEach((b) => b.click())`)
      .catch(() => {});
    await s.waitFor(async () => !(await s.execute(`return !!document.querySelector('[role="dialog"]')`)), {
      what: "no dialog",
    });
  });

  test("the page lists the organisation's songs newest first", async () => {
    await s.waitFor(async () => (await d.titles()).length === 3, { what: "three cards" });
    assert.deepEqual(await d.titles(), ["Digno é o Senhor", "Santo Espírito", "Aleluia"]);
    const text = await d.text();
    for (const label of [
      "BIBLIOTECA",
      "Suas músicas",
      "Adicionar",
      "Ministério",
      "Tipo",
      "Duração",
      "Adicionada recentemente",
    ]) {
      assert.ok(text.includes(label), label);
    }
    assert.equal(
      await s.execute(`return document.querySelector('input[type="search"]').placeholder`),
      "Buscar nas suas músicas…",
    );
    await d.rest();
    await s.screenshot("library-page");
  });

  test("a WAV dropped on the file tab becomes an uploaded song stored under its detected format", async () => {
    const wav = path.join(home.HOME, "Ensaio de domingo.wav");
    execFileSync("ffmpeg", [
      "-v",
      "error",
      "-f",
      "lavfi",
      "-i",
      "sine=frequency=440:duration=3",
      "-ac",
      "1",
      "-ar",
      "22050",
      "-y",
      wav,
    ]);
    await d.click(button("Adicionar"));
    await d.waitText("Pesquise por nome ou artista");
    await d.click("//button[@role='tab'][normalize-space(.)='Arquivo']");
    await d.waitText("Arraste o arquivo aqui");
    await d.rest();
    await s.screenshot("library-add-file");
    // A drop as the window sends it: enter, over, then the drop with the file.
    const dropped = await s.execute(
      `const [name, base64] = arguments;
       const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
       const transfer = new DataTransfer();
       transfer.items.add(new File([bytes], name, { type: "audio/wav" }));
       const zone = document.querySelector("[data-drop-zone]");
       for (const type of ["dragenter", "dragover", "drop"]) {
         const event = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer });
         if (!event.dataTransfer) Object.defineProperty(event, "dataTransfer", { value: transfer });
         zone.dispatchEvent(event);
       }
       return transfer.files.length;`,
      ["Ensaio de domingo.wav", readFileSync(wav).toString("base64")],
    );
    assert.equal(dropped, 1);
    await d.waitText("Será convertido pra Opus 160k");
    assert.ok((await d.text()).includes("0,1 MB · WAV · Será convertido pra Opus 160k"));
    await s.screenshot("library-add-file-picked");
    await d.click(button("Continuar"));
    await d.waitText("Confirmar música");
    assert.equal(
      await s.execute(`return document.querySelector('input[aria-label="Título"]').value`),
      "Ensaio de domingo",
    );
    await d.click(button("Louvor da manhã"));
    await d.click("//button[@role='radio'][normalize-space(.)='Instrumental']");
    await d.rest();
    await s.screenshot("library-add-confirm");
    await d.click(button("Baixar música"));
    await d.waitText("Música adicionada!");
    await d.waitText("Pronta para tocar na biblioteca");
    await d.waitText("Música adicionada — sem backup (Drive desconectado)");
    await s.screenshot("library-add-done");
    await d.click(button("Ver biblioteca"));
    await d.waitGone("Música adicionada!");

    const id = await s.waitFor(() => d.cardId("Ensaio de domingo"), { what: "the uploaded song's card" });
    const row = await backendSong(id);
    assert.equal(row.source, "upload");
    assert.equal(row.original_format, "wav");
    assert.equal(row.artist, "Desconhecido");
    assert.equal(row.song_type, "instrumental");
    assert.equal(row.duration_seconds, 3);
    assert.match(row.youtube_url, /^local:\/\/upload\/\d+$/);
    assert.deepEqual(await songGroups(id), [ministries[0].id]);
    const stored = path.join(audio, `${id}.wav`);
    assert.deepEqual(readFileSync(stored), readFileSync(wav));
    // The card offers playing the file, not a download.
    await s.find(`[data-song-id="${id}"] button[aria-label="Tocar"]`);
  });

  test("a search result heard first through the ranged preview is added and downloaded by the queue", async () => {
    await d.click(button("Adicionar"));
    await d.waitText("Pesquise por nome ou artista");
    await d.type("//input[@placeholder='Nome da música ou artista…']", "louvor");
    await d.find("//*[@data-result-id='BuscaUm0001']", "the first result", 30000);
    assert.ok((await d.text()).includes("louvor (ao vivo)"));
    // Without a sound card the null device plays faster than real time, so the bar's states are
    // recorded as they come: it plays and its position moves on.
    await s.execute(
      `window.__previewSeen = new Set();
       const note = () => {
         const bar = document.querySelector("[data-preview-bar]");
         if (!bar) return;
         const [position, length] = [...bar.querySelectorAll("span")].map((e) => e.textContent);
         window.__previewSeen.add(bar.querySelector("button").getAttribute("aria-label") + " " + position + "/" + length);
       };
       new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });`,
    );
    await d.hoverClick(
      '[data-result-id="BuscaUm0001"]',
      '[data-result-id="BuscaUm0001"] button[aria-label="Ouvir prévia"]',
    );
    const seen = () => s.execute("return [...window.__previewSeen]");
    await s.waitFor(async () => (await seen()).some((v) => /^Pausar prévia 0:(0[1-9]|1\d)\/4:35$/.test(v)), {
      what: "the preview to play on",
      timeout: 30000,
    });
    await s.screenshot("library-add-search-preview");
    // The 20-second stream may already have ended and rewound; else the bar pauses it. The look
    // and the click are one step in the page: between two steps the stream could end.
    await s.execute(`document.querySelector('[data-preview-bar] button[aria-label="Pausar prévia"]')?.click()`);
    await d.find("//*[@data-preview-bar]//button[@aria-label='Tocar prévia']");

    await d.click("//*[@data-result-id='BuscaUm0001']");
    await d.waitText("Confirmar música");
    assert.equal(
      await s.execute(`return document.querySelector('input[aria-label="Título"]').value`),
      "louvor (ao vivo)",
    );
    // The download waits halfway until the saved row has been read, so the length measured from
    // the downloaded file cannot replace the result's length first.
    const tools = path.join(path.dirname(audio), "bin");
    writeFileSync(path.join(tools, "BuscaUm0001.hold"), "");
    await d.click(button("Baixar música"));
    await d.waitText("Baixando em background — acompanhe o progresso no canto inferior");
    await d.click(button("Ver biblioteca"));
    const id = await s.waitFor(() => d.cardId("louvor (ao vivo)"), { what: "the searched song's card" });
    const row = await backendSong(id);
    assert.equal(row.youtube_url, "https://www.youtube.com/watch?v=BuscaUm0001");
    assert.equal(row.duration_seconds, 275);
    writeFileSync(path.join(tools, "BuscaUm0001.go"), "");
    await s.waitFor(() => existsSync(path.join(audio, `${id}.m4a`)), { what: "the downloaded file", timeout: 30000 });
    await s.find(`[data-song-id="${id}"] button[aria-label="Tocar"]`, { timeout: 30000 });
  });

  test("a pasted link is looked up, added and downloaded through the queue", async () => {
    await d.click(button("Adicionar"));
    await d.click("//button[@role='tab'][starts-with(normalize-space(.), 'Colar URL')]");
    await d.waitText("Cole o link do YouTube");
    await d.type("//input[@aria-label='Link do vídeo']", "https://youtu.be/LinkVideo01");
    await d.rest();
    await s.screenshot("library-add-url");
    await d.click(button("Buscar informações"));
    await d.waitText("Confirmar música", 30000);
    assert.equal(
      await s.execute(`return document.querySelector('input[aria-label="Título"]').value`),
      "Título de LinkVideo01",
    );
    await d.click(button("Baixar música"));
    await d.waitText("Música adicionada!");
    await d.click(button("Ver biblioteca"));
    const id = await s.waitFor(() => d.cardId("Título de LinkVideo01"), { what: "the linked song's card" });
    assert.equal((await backendSong(id)).youtube_url, "https://youtu.be/LinkVideo01");
    await s.waitFor(() => existsSync(path.join(audio, `${id}.m4a`)), { what: "the downloaded file", timeout: 30000 });
    await s.find(`[data-song-id="${id}"] button[aria-label="Tocar"]`, { timeout: 30000 });
    // Adding the same link again is found as a duplicate before the confirmation.
    await d.click(button("Adicionar"));
    await d.click("//button[@role='tab'][starts-with(normalize-space(.), 'Colar URL')]");
    await d.type("//input[@aria-label='Link do vídeo']", "https://youtu.be/LinkVideo01");
    await d.click(button("Buscar informações"));
    await d.waitText("Essa música já existe na biblioteca. A biblioteca foi sincronizada.", 30000);
    await d.click("//button[@aria-label='Fechar']");
    await d.waitGone("Cole o link do YouTube");
  });

  test("the edit dialog changes the title and the ministries", async () => {
    const id = await d.openMenu("Título de LinkVideo01");
    await d.rest();
    await s.screenshot("library-card-menu");
    await d.click("//button[@role='menuitem'][normalize-space(.)='Editar']");
    await d.waitText("Alterações salvas na biblioteca");
    await d.type("//label[normalize-space(.)='Título']/input", "Hino da Vitória");
    await d.click(button("Jovens"));
    await d.click(button("Louvor da manhã"));
    await d.rest();
    await s.screenshot("library-edit");
    await d.click(button("Salvar"));
    await d.waitGone("Alterações salvas na biblioteca");
    await s.waitFor(async () => (await d.cardId("Hino da Vitória")) === id, { what: "the renamed card" });
    assert.equal((await backendSong(id)).title, "Hino da Vitória");
    assert.deepEqual(await songGroups(id), ministries.map((m) => m.id).sort());
  });

  test("filters and the search narrow the page", async () => {
    const all = (await d.titles()).length;
    await d.click(button("Duração"));
    await s.find('[role="listbox"][aria-label="Duração"]');
    await s.screenshot("library-filter-menu");
    await d.click("//*[@role='option'][normalize-space(.)='Longas (> 6 min)']");
    await s.waitFor(async () => JSON.stringify(await d.titles()) === JSON.stringify(["Digno é o Senhor"]), {
      what: "only the long song",
    });
    assert.equal(
      await s.execute(`return localStorage.getItem("hymnarion_lib_filters_" + arguments[0])`, [orgId]),
      '{"groupId":null,"songType":null,"duration":"long","recent":null,"backupPending":false}',
    );
    await d.click(button("Limpar filtros"));
    await s.waitFor(async () => (await d.titles()).length === all, { what: "every song again" });

    await d.click(button("Ministério"));
    await d.click("//*[@role='option'][normalize-space(.)='Jovens']");
    await s.waitFor(async () => JSON.stringify(await d.titles()) === JSON.stringify(["Hino da Vitória"]), {
      what: "the ministry's song",
    });
    await d.click(button("Limpar filtros"));

    await d.type("//input[@type='search']", "coral");
    await s.waitFor(async () => JSON.stringify(await d.titles()) === JSON.stringify(["Digno é o Senhor", "Aleluia"]), {
      what: "the artist's songs",
    });
    await d.type("//input[@type='search']", "nada disso");
    await d.waitText("Nenhuma música bate com os filtros ativos.");
    await d.rest();
    await s.screenshot("library-search-empty");
    await d.click(button("Limpar filtros"));
    await s.waitFor(async () => (await d.titles()).length === all, { what: "every song after clearing" });
    assert.equal(await s.execute(`return document.querySelector('input[type="search"]').value`), "");
  });

  test("a song is deleted from the library after the confirmation", async () => {
    const id = await d.openMenu("Aleluia");
    await d.click("//button[@role='menuitem'][normalize-space(.)='Excluir da biblioteca']");
    await d.waitText("Excluir esta música da biblioteca? Essa ação não pode ser desfeita.");
    await d.rest();
    await s.screenshot("library-delete-confirm");
    await d.click(button("Excluir"));
    await s.waitFor(async () => (await d.cardId("Aleluia")) === null, { what: "the card to go" });
    assert.equal(await backendSong(id), null);
    const local = await s.invoke("plugin:sql|select", {
      db: "sqlite:hymnarion.db",
      query: "SELECT id FROM songs WHERE id = $1",
      values: [id],
    });
    assert.deepEqual(local.value, []);
  });
});

describe("a second member", () => {
  test("whose right to delete songs is taken away meanwhile sees the refusal, and the song stays", async () => {
    const { env } = libraryHome("hym-e2e-library-member-");
    const s = await startProgram({ env });
    try {
      const d = driver(s);
      await signIn(s, member, orgId);
      await s.waitFor(async () => (await d.titles()).includes("Santo Espírito"), { what: "the shared library" });
      // Without add_songs there is no way into the add dialog.
      assert.equal(
        await s.execute(
          `return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Adicionar")`,
        ),
        false,
      );
      const id = await d.openMenu("Santo Espírito");
      await d.click("//button[@role='menuitem'][normalize-space(.)='Excluir da biblioteca']");
      await d.waitText("Essa ação não pode ser desfeita.");
      await backend.request(`/rest/v1/role_permissions?role_id=eq.${memberRoleId}&permission=eq.manage_songs`, {
        method: "DELETE",
      });
      await d.click(button("Excluir"));
      await d.waitText("Você não tem permissão para excluir músicas desta biblioteca.");
      await d.rest();
      await s.screenshot("library-member-refused");
      assert.notEqual(await backendSong(id), null);
      assert.equal(await d.cardId("Santo Espírito"), id);
    } finally {
      await s.close();
    }
  });
});
