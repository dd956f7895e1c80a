// A whole team's week in the real program: two computers (two data folders, two programs at
// once) and two users against one throw-away backend stand-in with its fake storage provider,
// the fake yt-dlp and Debian's ffmpeg. Each step builds on the one before and is photographed
// into out/journey-*.png.
//
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import {
  audioDir,
  bodyText,
  button,
  click,
  createOrganisation,
  find,
  followConsent,
  literal,
  navLink,
  openAddress,
  openManage,
  recordingOpener,
  signUp,
  type,
  waitText,
} from "./cloudFlow.mjs";
import { freshHome, installFakeTools, silenceAudio, startBackend, startProgram } from "./harness.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

const PASSWORD = "louvor-2026";
const stamp = Date.now().toString(36);
const marta = { name: "Marta Oliveira", email: `marta-${stamp}@batista.test` };
const paulo = { name: "Paulo Reis", email: `paulo-${stamp}@batista.test` };
const ORG_NAME = `Igreja Batista Central ${stamp}`;
const ROLE_NAME = "Equipe de louvor";
const MINISTRY = "Louvor jovem";
const SERVICE = "Culto de Domingo";
const SONGS = { link: "Grande é o Senhor", search: "Santo Santo Santo", file: "Aleluia" };

let backend;
let a; // the first computer: Marta, the owner
let b; // the second computer: Paulo
let homeA;
let homeB;
let opener;
const state = {};

before(async () => {
  backend = await startBackend();
  homeA = silenceAudio(freshHome("hym-journey-a-"));
  homeB = silenceAudio(freshHome("hym-journey-b-"));
  for (const env of [homeA, homeB]) installFakeTools(env);
  // A short song file of the user's own, as a WAV that is compressed to Opus for its backup.
  state.wav = path.join(homeA.HOME, "Aleluia.wav");
  execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "sine=frequency=523:duration=4", "-y", state.wav]);
  opener = recordingOpener(homeA.HOME);
  Object.assign(homeA, opener.env);
  [a, b] = await Promise.all([startProgram({ env: homeA, binary: opener.binary }), startProgram({ env: homeB })]);
  for (const s of [a, b]) await s.cmd("POST", "/timeouts", { script: 60_000 });
  await find(a, button("Criar conta"), "the sign-in screen", 60000);
  // Against the stand-in on loopback the program must count itself online, or the journey
  // could change nothing.
  assert.equal(await a.execute("return navigator.onLine"), true, "the program counts itself offline");
});

after(async () => {
  await a?.close();
  await b?.close();
  await backend?.dispose();
});

// Each step stands on the ones before: after a failure the rest are skipped, and both screens
// are photographed as they were.
let broken = null;
const step = (name, body) =>
  test(name, async (t) => {
    if (broken) return t.skip(`step "${broken}" failed`);
    try {
      await body(t);
    } catch (error) {
      broken = name;
      await Promise.all([
        a?.screenshot("journey-failed-a").catch(() => {}),
        b?.screenshot("journey-failed-b").catch(() => {}),
      ]);
      throw error;
    }
  });

// ---- driving the page ----

const tab = (label) => `//button[@role='tab'][contains(normalize-space(.), ${literal(label)})]`;
const inDialog = (xpath) => `//div[@role='dialog']${xpath}`;
const serviceRow = `//div[@data-service-id][.//text()[normalize-space(.)=${literal(SERVICE)}]]`;

async function go(s, label, path) {
  await click(s, navLink(label));
  await s.waitPath(path);
}

/** Moves the mouse over an element (hover styles, buttons that show on hover). */
async function hover(s, elementId) {
  await s.cmd("POST", "/actions", {
    actions: [
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [{ type: "pointerMove", duration: 50, origin: { [ELEMENT]: elementId }, x: 0, y: 0 }],
      },
    ],
  });
}

/** Drags with the mouse from one element to a point `dy` pixels below the centre of another. */
async function drag(s, fromId, toId, dy) {
  const move = (origin, y, duration) => ({ type: "pointerMove", duration, origin: { [ELEMENT]: origin }, x: 0, y });
  await s.cmd("POST", "/actions", {
    actions: [
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [
          move(fromId, 0, 50),
          { type: "pointerDown", button: 0 },
          move(fromId, 6, 80),
          move(toId, dy / 2, 150),
          move(toId, dy, 150),
          { type: "pause", duration: 100 },
          { type: "pointerUp", button: 0 },
        ],
      },
    ],
  });
  await s.cmd("DELETE", "/actions").catch(() => {});
}

const songRows = async () => backend.request(`/rest/v1/songs?org_id=eq.${state.orgId}&select=*&order=created_at`);
const localRows = (s, query, values = []) =>
  s.invoke("plugin:sql|select", { db: "sqlite:hymnarion.db", query, values }).then((r) => r.value);
const songFile = (s, id) =>
  existsSync(audioDir(s))
    ? readdirSync(audioDir(s)).find((f) => f.startsWith(`${id}.`) && !f.includes(".part"))
    : undefined;

/** The service page's song titles in their order on screen. */
const serviceOrder = (s) =>
  s.execute(
    `return [...document.querySelectorAll("[data-drag-row]")].map((row) => row.querySelector(".truncate")?.textContent ?? row.textContent)`,
  );

/** Keeps, inside the page, the titles the player bar shows, in the order they appear. */
const recordPlayerBar = (s) =>
  s.execute(`
    window.__journeyPlayed = [];
    const note = () => {
      const title = document.querySelector("[data-player-bar] .truncate")?.textContent;
      if (title && window.__journeyPlayed.at(-1) !== title) window.__journeyPlayed.push(title);
    };
    new MutationObserver(note).observe(document.body, { childList: true, subtree: true, characterData: true });
    note();`);

const playedMarks = (s) => s.execute(`return JSON.parse(localStorage.getItem("hymnarion_played_by_playlist") || "{}")`);

/** The next Sunday after today, as the calendar shows it: whether it is in the next month, and its day. */
function nextSunday() {
  const now = new Date();
  const sunday = new Date(now.getFullYear(), now.getMonth(), now.getDate() + (7 - now.getDay()));
  return { nextMonth: sunday.getMonth() !== now.getMonth(), day: sunday.getDate(), date: sunday };
}

// ---- the journey ----

step("1. a fresh installation: the splash, sign-up, the organisation and an invite code", async () => {
  // The splash stays until the front end has booted; a fresh installation has passed it by now.
  const marks = await a.startupMarks();
  assert.equal(marks.path, "/login");
  await a.splashGone();
  await a.screenshot("journey-1-sign-in");
  await signUp(a, marta, PASSWORD);
  assert.equal(await a.path(), "/org");
  await a.screenshot("journey-1-org-choice");
  state.orgId = await createOrganisation(a, ORG_NAME);
  await a.screenshot("journey-1-library-empty");

  await openManage(a, "Convites");
  await click(a, button("Novo código"));
  await click(a, button("Gerar código"));
  await waitText(a, "Ativo");
  state.code = await a.execute(
    `return document.querySelector("[data-tab='invites'] li .font-mono")?.textContent ?? ""`,
  );
  assert.match(state.code, /^[A-Z0-9]{8}$/);
  await a.screenshot("journey-1-invite-code");
});

step("2. the second user joins with the code and gets a role that manages services and a ministry", async () => {
  await find(b, button("Criar conta"));
  await signUp(b, paulo, PASSWORD);
  await click(b, button("Entrar com código"));
  await type(b, "//input[@placeholder='Código de convite']", state.code);
  await click(b, button("Entrar"));
  await b.waitPath("/library");
  assert.equal(await b.execute("return localStorage.getItem('hymnarion_org_id')"), state.orgId);
  await b.screenshot("journey-2-joined");

  await go(a, "Ministérios", "/ministries");
  await click(a, button("Criar primeiro ministério"));
  await type(a, "//input[@id='group-name']", MINISTRY);
  await click(a, inDialog(button("Criar")));
  await waitText(a, MINISTRY);
  await a.screenshot("journey-2-ministry");

  await openManage(a, "Papéis");
  await click(a, button("Novo papel"));
  await type(a, "//input[@placeholder='Nome do papel']", ROLE_NAME);
  await click(a, button("Criar"));
  await waitText(a, "0 membros com este papel");
  const cultos = "//button[@role='switch'][@aria-label='Gerenciar cultos']";
  await click(a, cultos);
  await a.waitFor(
    async () =>
      (await a.execute(
        `return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.getAttribute("aria-checked")`,
        [cultos],
      )) === "true",
    { what: "the switch on" },
  );
  // The switch saves shortly after the last change.
  await a.waitFor(
    async () => {
      const [role] = await backend.request(
        `/rest/v1/roles?org_id=eq.${state.orgId}&name=eq.${encodeURIComponent(ROLE_NAME)}&select=id,role_permissions(permission)`,
      );
      return role?.role_permissions?.some((p) => p.permission === "manage_playlists");
    },
    { what: "the permission on the backend" },
  );

  await openManage(a, "Membros");
  await waitText(a, paulo.name);
  const menuOf = `//tr[.//text()[normalize-space(.)=${literal(paulo.name)}]]//button[@aria-label='Mais ações']`;
  await click(a, menuOf);
  await click(a, button("Alterar papel…"));
  await click(a, `//button[@role='radio'][normalize-space(.)=${literal(ROLE_NAME)}]`);
  await click(a, button("Salvar"));
  await waitText(a, "Papel atualizado");
  await click(a, menuOf);
  await click(a, button("Gerenciar ministérios…"));
  await click(a, `//label[normalize-space(.)=${literal(MINISTRY)}]//input`);
  await click(a, button("Salvar"));
  await waitText(a, "Ministérios atualizados");
  await a.screenshot("journey-2-members");

  // The second computer follows through the realtime feed: the services page offers "Novo culto".
  await go(b, "Cultos", "/services");
  await find(b, button("Novo culto"));
});

step("3. the owner connects the Drive and adds songs from a link, a search and a WAV file", async () => {
  await openManage(a, "Integrações");
  await waitText(a, "Drive ainda não configurado");
  // The system browser is a recording opener: the test consents as a browser would and hands the
  // deep link back by a second start of the program.
  await click(a, button("Conectar Google Drive"));
  const deepLink = await followConsent(await opener.opened(a, 1));
  assert.equal(deepLink, `hymnarion://oauth-success?org_id=${state.orgId}`);
  await openAddress(a, deepLink);
  await waitText(a, "Conectado");
  await a.screenshot("journey-3-drive-connected");

  await go(a, "Biblioteca", "/library");
  await click(a, button("Adicionar primeira música"));
  const chooseMinistry = () => click(a, inDialog(`//button[normalize-space(.)=${literal(MINISTRY)}]`));
  const confirmSong = async (title, artist) => {
    await waitText(a, "Confirmar música");
    await type(a, "//input[@aria-label='Título']", title);
    if (artist) await type(a, "//input[@aria-label='Artista']", artist);
    await chooseMinistry();
    await click(a, button("Baixar música"));
    await waitText(a, "Música adicionada!");
  };

  // From a pasted link: the lookup falls back to yt-dlp when the video site cannot be reached.
  await click(a, tab("Colar URL"));
  await type(a, "//input[@aria-label='Link do vídeo']", "https://youtu.be/JourneyLnk1");
  await click(a, button("Buscar informações"));
  await confirmSong(SONGS.link, "Ministério Fonte");
  await a.screenshot("journey-3-link-added");
  await click(a, button("Adicionar outra"));

  // From a search, with its preview streaming first.
  await type(a, "//input[@placeholder='Nome da música ou artista…']", "louvor");
  const first = await find(a, "(//div[@data-result-id])[1]", "the first result", 30000);
  await hover(a, first);
  await click(a, "(//div[@data-result-id])[1]//button[@aria-label='Ouvir prévia']");
  await find(a, "//button[@aria-label='Pausar prévia']", "the preview playing");
  await a.screenshot("journey-3-search-preview");
  await a.click(first);
  await confirmSong(SONGS.search, "Coral da Igreja");
  await click(a, button("Adicionar outra"));

  // From a WAV file of the user's own.
  await click(a, tab("Arquivo"));
  const picker = Object.values(
    await a.cmd("POST", "/element", { using: "css selector", value: "input[type=file]" }),
  )[0];
  await a.type(picker, state.wav);
  await waitText(a, "Será convertido pra Opus 160k");
  await a.screenshot("journey-3-file-picked");
  await click(a, button("Continuar"));
  await confirmSong(SONGS.file, "Banda Local");
  await click(a, button("Ver biblioteca"));

  // Downloads run through the queue, durations are measured and every song is backed up.
  await a.waitFor(
    async () => {
      const rows = await songRows();
      return rows.length === 3 && rows.every((row) => row.backup_status === "uploaded" && row.duration_seconds > 0);
    },
    { what: "three measured, backed-up songs", timeout: 60000 },
  );
  const rows = Object.fromEntries((await songRows()).map((row) => [row.title, row]));
  assert.equal(rows[SONGS.link].duration_seconds, 6);
  assert.equal(rows[SONGS.search].duration_seconds, 6);
  assert.equal(rows[SONGS.file].duration_seconds, 4);
  assert.equal(rows[SONGS.file].source, "upload");
  for (const row of Object.values(rows)) {
    const copy = readFileSync(path.join(backend.providerFilesDir, row.cloud_file_id));
    assert.equal(
      createHash("sha256").update(copy).digest("hex"),
      row.cloud_file_hash,
      `${row.title}: the digest of its Drive copy`,
    );
  }
  assert.equal(
    readFileSync(path.join(backend.providerFilesDir, rows[SONGS.file].cloud_file_id)).subarray(28, 36).toString(),
    "OpusHead",
  );
  state.songs = rows;
  await a.waitFor(async () => (await a.execute(`return document.querySelectorAll("[data-song-id]").length`)) === 3, {
    what: "three cards",
  });
  await a.screenshot("journey-3-library");
});

step("4. the second user plans the Sunday service and the owner's screen follows", async () => {
  await go(b, "Biblioteca", "/library");
  for (const title of Object.values(SONGS)) await waitText(b, title);
  await b.screenshot("journey-4-library-arrived");

  await go(b, "Cultos", "/services");
  await click(b, button("Novo culto"));
  await type(b, "//input[@id='playlist-name']", SERVICE);
  const sunday = nextSunday();
  await click(b, "//button[@aria-label='Escolher data']");
  if (sunday.nextMonth) await click(b, "//button[@aria-label='Próximo mês']");
  await click(b, `//button[@aria-label='Dia ${sunday.day}'][not(@disabled)]`);
  await b.screenshot("journey-4-service-form");
  await click(b, inDialog(button("Criar")));
  await click(b, serviceRow);
  await b.waitPath("/services/");
  state.serviceId = (await b.path()).split("/").pop();

  const addSongs = async (titles) => {
    await click(b, `(${button("Adicionar música")})[last()]`);
    for (const title of titles) {
      const id = state.songs[title].id;
      await click(b, `//button[@data-picker-song='${id}']`);
      // While one song is being added every row is inactive; done, its row stays so.
      await b.waitFor(
        () =>
          b.execute(
            `return !document.querySelector("[role=dialog] .animate-spin") && document.querySelector(arguments[0])?.getAttribute("aria-disabled") === "true"`,
            [`[data-picker-song="${id}"]`],
          ),
        { what: `${title} added` },
      );
    }
    await click(b, inDialog(button("Concluído")));
  };
  await click(b, `(${button("Adicionar seção")})[1]`);
  await click(b, inDialog(`//button[normalize-space(.)=${literal(MINISTRY)}]`));
  await addSongs([SONGS.link, SONGS.search]);
  await click(b, `(${button("Adicionar seção")})[1]`);
  await click(b, inDialog(button("Avulso")));
  await type(b, "//input[@id='section-label']", "Ofertório");
  await click(b, button("Criar seção"));
  await addSongs([SONGS.file]);
  await b.waitFor(async () => (await serviceOrder(b)).length === 3, { what: "three songs in the service" });
  assert.deepEqual(await serviceOrder(b), [SONGS.link, SONGS.search, SONGS.file]);

  // The owner opens the same service on the first computer.
  await go(a, "Cultos", "/services");
  await click(a, serviceRow);
  await a.waitFor(async () => (await serviceOrder(a)).length === 3, { what: "the service on the first computer" });

  // Drag the second song above the first.
  const handle = (title) =>
    find(
      b,
      `//div[@data-drag-row][@data-song-id='${state.songs[title].id}']//*[@aria-label='Arrastar para reordenar']`,
      `the handle of ${title}`,
    );
  const rowOf = (title) => find(b, `//div[@data-drag-row][@data-song-id='${state.songs[title].id}']`);
  await hover(b, await rowOf(SONGS.search));
  const from = await handle(SONGS.search);
  const onto = await rowOf(SONGS.link);
  await drag(b, from, onto, -10);
  const reordered = [SONGS.search, SONGS.link, SONGS.file];
  await b.waitFor(async () => JSON.stringify(await serviceOrder(b)) === JSON.stringify(reordered), {
    what: "the new order",
    timeout: 10000,
  });
  await b.screenshot("journey-4-service-second-user");
  await a.waitFor(async () => JSON.stringify(await serviceOrder(a)) === JSON.stringify(reordered), {
    what: "the owner's screen to follow",
    timeout: 20000,
  });
  await a.screenshot("journey-4-service-owner");
});

step("5. the second computer restores the songs from the Drive, plays the service and keeps the marks", async () => {
  await go(b, "Biblioteca", "/library");
  for (const row of Object.values(state.songs)) {
    const badge = `//*[@data-song-id='${row.id}']//button[@data-download-state='not_downloaded']`;
    await hover(b, await find(b, `//*[@data-song-id='${row.id}']`));
    await click(b, badge);
    // The verified file is moved into place once its digest matched.
    await b.waitFor(() => songFile(b, row.id), { what: `${row.title} restored`, timeout: 30000 });
  }
  await b.screenshot("journey-5-restored");
  for (const row of Object.values(state.songs)) {
    const file = songFile(b, row.id);
    assert.ok(file, `a file for ${row.title}`);
    const digest = createHash("sha256")
      .update(readFileSync(path.join(audioDir(b), file)))
      .digest("hex");
    assert.equal(digest, row.cloud_file_hash, `${row.title}: the restored file is the backed-up one`);
  }

  await go(b, "Cultos", "/services");
  await click(b, serviceRow);
  await b.waitFor(async () => (await serviceOrder(b)).length === 3, { what: "the service" });
  await recordPlayerBar(b);
  await click(b, button("Tocar tudo"));
  await b.waitFor(async () => (await b.execute("return window.__journeyPlayed.length")) >= 1, {
    what: "the first song to play",
  });
  await b.screenshot("journey-5-playing");
  const ids = [SONGS.search, SONGS.link, SONGS.file].map((title) => state.songs[title].id);
  await b.waitFor(
    async () => {
      const marks = (await playedMarks(b))[state.serviceId] ?? [];
      return ids.every((id) => marks.includes(id));
    },
    { what: "every song marked played", timeout: 40000 },
  );
  assert.deepEqual(await b.execute("return window.__journeyPlayed"), [SONGS.search, SONGS.link, SONGS.file]);
  await b.screenshot("journey-5-played");

  // The marks are there again after the program starts anew on the same computer.
  await b.close();
  b = await startProgram({ env: homeB });
  await b.cmd("POST", "/timeouts", { script: 60_000 });
  await b.waitPath("/services", { timeout: 30000 });
  await b.splashGone();
  await click(b, serviceRow);
  await b.waitFor(
    async () =>
      (await b.execute(
        `return document.querySelectorAll("[data-drag-row] [aria-label='Desmarcar como tocada']").length`,
      )) === 3,
    {
      what: "three played marks after the restart",
    },
  );
  await b.screenshot("journey-5-marks-after-restart");
});

step("6. the backend goes away and comes back: offline, playing from the mirror, then caught up", async () => {
  await backend.stop();
  await find(b, "//*[@role='status'][contains(normalize-space(.), 'Offline')]", "the offline badge", 45000);
  await recordPlayerBar(b);
  await click(b, button("Tocar tudo"));
  await b.waitFor(async () => (await b.execute("return window.__journeyPlayed.length")) >= 1, {
    what: "playing while offline",
  });
  await b.screenshot("journey-6-offline-playing");

  await backend.start();
  const renamed = `${SONGS.link} (ao vivo)`;
  await backend.request(`/rest/v1/songs?id=eq.${state.songs[SONGS.link].id}`, {
    method: "PATCH",
    body: { title: renamed },
  });
  await b.waitFor(
    async () =>
      !(await b.execute(
        `return !!document.querySelector("[role='status']") && document.body.innerText.includes("Offline")`,
      )),
    {
      what: "back online",
      timeout: 45000,
    },
  );
  await waitText(b, renamed);
  await b.screenshot("journey-6-caught-up");
});

step(
  "7. the owner hands the organisation over; the new owner deletes a song and the first computer drops it; the owner leaves",
  async () => {
    await openManage(a, "Configurações");
    await click(a, button("Transferir…"));
    await click(a, `//li[@role='option']//button[.//text()[normalize-space(.)=${literal(paulo.name)}]]`);
    await click(a, button("Continuar"));
    await click(a, inDialog(button("Transferir")));
    await waitText(a, `${paulo.name} é o novo dono.`);
    await a.screenshot("journey-7-transferred");

    await go(a, "Biblioteca", "/library");
    await waitText(a, SONGS.file);
    const doomed = state.songs[SONGS.file].id;
    await go(b, "Biblioteca", "/library");
    const card = await find(b, `//*[@data-song-id='${doomed}']`);
    await hover(b, card);
    await click(b, `//*[@data-song-id='${doomed}']//button[@aria-label='Mais ações']`);
    await click(b, button("Excluir da biblioteca"));
    await b.screenshot("journey-7-delete-confirm");
    await click(b, button("Excluir"));
    await b.waitFor(async () => !(await bodyText(b)).includes(SONGS.file), {
      what: "the song gone on the second computer",
    });

    await a.waitFor(async () => (await localRows(a, "SELECT id FROM songs WHERE id = $1", [doomed])).length === 0, {
      what: "the first computer's mirror to drop it",
      timeout: 20000,
    });
    await a.waitFor(async () => !(await bodyText(a)).includes(SONGS.file), {
      what: "the card gone on the first computer",
    });
    await a.screenshot("journey-7-dropped-on-first");

    await openManage(a, "Configurações");
    await click(a, `//div[@data-tab='danger']${button("Sair")}`);
    await click(a, inDialog(button("Sair")));
    await a.waitPath("/org");
    await waitText(a, "Selecionar organização");
    await a.screenshot("journey-7-owner-left");
  },
);
