// The main road of the program, on two computers (two data folders) and one backend: the
// organisation's owner plans a service through the form, adds a section per ministry and songs
// from the library, drags a song and a section with the mouse, and plays the whole service:
// the downloaded songs play in order, the one without a file is skipped, each is marked played
// at 70 % and the marks are there after a reload. A second member follows the new order through
// the realtime feed. Then a ministry is created, edited and deleted. Every screen goes to out/.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, test } from "node:test";

import { freshHome, startBackend, startProgram } from "./harness.mjs";
import { playerHome, toneFile } from "./playerPage.mjs";
import {
  bodyText,
  centre,
  click,
  dragTo,
  el,
  ELEMENT,
  PASSWORD,
  pressAndMove,
  release,
  signInAndChoose,
  waitText,
} from "./servicesPage.mjs";

const stamp = Date.now().toString(36);
const SERVICE_NAME = "Culto de Domingo";
// Long enough that the bar's half-second poll sees 70 % pass well before the end: without a
// sound card the null device plays many times faster than real time.
const SONG_SECONDS = 90;
// Louvor sings A, B and C; Coral sings D and E. C has no file on the first computer.
const SONGS = [
  { key: "A", title: "Aleluia", ministry: "Louvor", file: true },
  { key: "B", title: "Bondade de Deus", ministry: "Louvor", file: true },
  { key: "C", title: "Caminho no deserto", ministry: "Louvor", file: false },
  { key: "D", title: "Digno é o Senhor", ministry: "Coral", file: true },
  { key: "E", title: "Em espírito e em verdade", ministry: "Coral", file: true },
];

let backend;
let owner;
let member;
let orgId;
const songId = {};
const titleOf = {};
const ministryId = {};
let a; // the owner's computer
let b; // the member's computer
let serviceId;

// ---- the service page ----

/** The rows of the service page as "SECTION LABEL: A B …", top to bottom. */
function pageOrder(s) {
  return s.execute(
    `const keys = arguments[0];
     return [...document.querySelectorAll("[data-section-block]")].map((block) => {
       const label = block.querySelector("[data-section-label]")?.textContent ?? "?";
       const rows = [...block.querySelectorAll("[data-drag-row]")].map((row) => keys[row.dataset.songId] ?? "?");
       return label + ": " + rows.join(" ");
     });`,
    [Object.fromEntries(Object.entries(songId).map(([key, id]) => [id, key]))],
  );
}

async function waitOrder(s, expected, what, timeout = 20000) {
  let last;
  await s.waitFor(
    async () => {
      last = await pageOrder(s);
      return JSON.stringify(last) === JSON.stringify(expected);
    },
    { what: `${what} (last seen ${JSON.stringify(last)})`, timeout, interval: 50 },
  );
}

const rowOf = (key) => `[data-drag-row][data-song-id="${songId[key]}"]`;
const blockOf = (label) => `[data-section-block]:has([data-section-label="${label}"])`;

async function backendOrder() {
  const rows = await backend.request(
    `/rest/v1/playlist_songs?playlist_id=eq.${serviceId}&select=song_id,section_id,position,group_id&order=position`,
  );
  const keyOf = Object.fromEntries(Object.entries(songId).map(([key, id]) => [id, key]));
  return rows.map((row) => ({
    key: keyOf[row.song_id],
    position: row.position,
    section: row.section_id,
    group: row.group_id,
  }));
}

// ---- the organisation, its ministries and its songs ----

const ORG_NAME = `Igreja Batista Central ${stamp}`;

before(async () => {
  backend = await startBackend();
  owner = await backend.signUp(`dona-${stamp}@igreja.test`, PASSWORD, "Ana Dona");
  member = await backend.signUp(`membro-${stamp}@igreja.test`, PASSWORD, "Bruno Membro");
  orgId = await backend.createOrg(owner, ORG_NAME);
  await backend.request("/rest/v1/organization_members", {
    method: "POST",
    body: { user_id: member.user.id, org_id: orgId },
  });
  const token = owner.session.access_token;
  for (const [name, color] of [
    ["Louvor", 0],
    ["Coral", 2],
  ]) {
    const [row] = await backend.request("/rest/v1/groups", {
      method: "POST",
      token,
      body: { org_id: orgId, name, color_index: color },
    });
    ministryId[name] = row.id;
  }
  const ids = await backend.createSongs(
    owner,
    orgId,
    SONGS.map((song) => ({ title: song.title, artist: "Ministério Central", duration_seconds: SONG_SECONDS })),
  );
  SONGS.forEach((song, index) => {
    songId[song.key] = ids[index];
    titleOf[song.key] = song.title;
  });
  await backend.request("/rest/v1/song_groups", {
    method: "POST",
    token,
    body: SONGS.map((song) => ({ song_id: songId[song.key], group_id: ministryId[song.ministry] })),
  });

  const homeA = playerHome("hym-e2e-services-a-");
  SONGS.forEach((song, index) => {
    if (song.file) toneFile(path.join(homeA.audioDir, `${songId[song.key]}.mp3`), SONG_SECONDS, 330 + index * 110);
  });
  a = await startProgram({ env: homeA.env });
  b = await startProgram({ env: freshHome("hym-e2e-services-b-") });
  await a.cmd("POST", "/timeouts", { script: 60000 });
});

after(async () => {
  await a?.close();
  await b?.close();
  await backend?.dispose();
});

// Opens a time field's pop-up and picks a whole hour. On the frame after it opens, the pop-up
// scrolls its chosen cell into view, which can move the hour under a press already aimed; so the
// hour is pressed after that frame, and again until the field shows it.
async function pickHour(s, field, hour) {
  const popupButton = "[role=dialog][aria-label='Selecionar horário'] button";
  await s.click(await s.find(field));
  await el(s, popupButton, null);
  await s.waitFor(
    async () => {
      await s.executeAsync("requestAnimationFrame(() => requestAnimationFrame(arguments[arguments.length - 1]))");
      await click(s, popupButton, hour);
      return (await s.execute("return document.querySelector(arguments[0]).textContent", [field])) === `${hour}:00`;
    },
    { what: `${field} at ${hour}:00` },
  );
}

// ---- the story ----

test("a service is created through the form and lands under EM BREVE", async () => {
  await signInAndChoose(a, { email: owner.email }, ORG_NAME);
  await click(a, "aside nav a", "Cultos");
  await a.waitPath(/^\/services$/);
  await waitText(a, "Nenhum culto agendado");
  await a.screenshot("services-list-empty");

  await click(a, "button", "Novo culto");
  await el(a, "h2", "Novo culto");
  await a.type(await a.find("#playlist-name"), SERVICE_NAME);
  // Tomorrow, so that the service is upcoming whatever the hour of the run.
  await a.click(await a.find("#playlist-date"));
  await el(a, "[role=dialog][aria-label='Calendário'] span", null);
  await a.screenshot("services-form-calendar");
  const now = new Date();
  const tomorrow = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  if (tomorrow.getMonth() !== now.getMonth()) await click(a, "button[aria-label='Próximo mês']");
  await click(
    a,
    `[role=dialog][aria-label='Calendário'] button[aria-label='Dia ${tomorrow.getDate()}']:not([disabled])`,
  );
  await pickHour(a, "#playlist-start", "19");
  await a.screenshot("services-form-time");
  await pickHour(a, "#playlist-end", "21");
  // A press outside closes the popup, as a user would do before saving.
  await a.click(await a.find("#playlist-form-title"));
  // In the smallest window the "Término" pop-up opens where it fits, its chosen hour in sight.
  const size = await a.cmd("GET", "/window/rect");
  await a.cmd("POST", "/window/rect", { width: 900, height: 600 });
  await a.waitFor(async () => (await a.execute("return window.innerHeight")) <= 600, { what: "the small window" });
  await a.click(await a.find("#playlist-end"));
  await el(a, "[role=dialog][aria-label='Selecionar horário'] button", "21");
  // The pop-up scrolls its chosen hour into sight once it is placed: wait for that state.
  const measure = () =>
    a.execute(
      `const box = (css) => document.querySelector(css).getBoundingClientRect();
       const popup = box("[role=dialog][aria-label='Selecionar horário']");
       const hour = [...document.querySelectorAll("[role=dialog][aria-label='Selecionar horário'] button")]
         .find((cell) => cell.textContent === "21").getBoundingClientRect();
       return { top: popup.top, bottom: popup.bottom, hourTop: hour.top, hourBottom: hour.bottom, height: window.innerHeight };`,
    );
  let fit = await measure();
  fit = await a
    .waitFor(
      async () => {
        fit = await measure();
        return fit.hourTop >= fit.top && fit.hourBottom <= fit.bottom ? fit : null;
      },
      { what: "the chosen hour in sight" },
    )
    .catch(() => fit);
  assert.ok(fit.top >= 0 && fit.bottom <= fit.height, `the pop-up at ${fit.top}–${fit.bottom} of ${fit.height}`);
  assert.ok(
    fit.hourTop >= fit.top && fit.hourBottom <= fit.bottom,
    `the chosen hour at ${fit.hourTop}–${fit.hourBottom}, the pop-up at ${fit.top}–${fit.bottom}`,
  );
  await a.screenshot("services-form-time-small");
  await a.click(await a.find("#playlist-form-title"));
  await a.cmd("POST", "/window/rect", { width: size.width, height: size.height });
  await a.screenshot("services-form");
  await click(a, "button[type=submit]", "Criar");

  await waitText(a, "EM BREVE");
  await waitText(a, SERVICE_NAME);
  await waitText(a, "19h00 – 21h00");
  await a.screenshot("services-list");
  const [created] = await backend.request(
    `/rest/v1/playlists?org_id=eq.${orgId}&select=id,name,scheduled_at,scheduled_end`,
  );
  assert.equal(created.name, SERVICE_NAME);
  assert.equal(new Date(created.scheduled_end) - new Date(created.scheduled_at), 2 * 3600 * 1000);
  serviceId = created.id;

  await click(a, "[role=button], button, a", SERVICE_NAME, { partial: true });
  await a.waitPath(new RegExp(`^/services/${serviceId}$`));
  await waitText(a, "0 músicas");
  await a.screenshot("service-page-empty");

  // The member's computer finds the new service in its list and opens it.
  await signInAndChoose(b, { email: member.email }, ORG_NAME);
  await click(b, "aside nav a", "Cultos");
  await click(b, "[role=button], button, a", SERVICE_NAME, { partial: true, timeout: 30000 });
  await b.waitPath(new RegExp(`^/services/${serviceId}$`));
});

test("a section per ministry, filled with that ministry's songs from the library", async () => {
  for (const ministry of ["Louvor", "Coral"]) {
    await click(a, "button", "Adicionar seção");
    await el(a, "h2", "Nova seção");
    if (ministry === "Louvor") await a.screenshot("service-new-section");
    await click(a, "[role=dialog] button", ministry);
    await el(a, blockOf(ministry), null);
  }
  await waitText(a, "0 · vazia");
  await a.screenshot("service-draft-sections");

  for (const ministry of ["Louvor", "Coral"]) {
    await click(a, `${blockOf(ministry)} button`, "Adicionar música");
    await el(a, "h2", "Adicionar música");
    const keys = SONGS.filter((song) => song.ministry === ministry).map((song) => song.key);
    // Limited to the ministry's songs at first.
    const listed = await a.waitFor(
      async () => {
        const ids = await a.execute(
          `return [...document.querySelectorAll("[data-picker-song]")].map((row) => row.dataset.pickerSong)`,
        );
        return ids.length > 0 ? ids : null;
      },
      { what: "the picker's songs" },
    );
    assert.deepEqual(listed.sort(), keys.map((key) => songId[key]).sort(), `the ${ministry} songs only`);
    if (ministry === "Louvor") await a.screenshot("service-add-song");
    for (const key of keys) {
      await a.click(await a.find(`[data-picker-song="${songId[key]}"]`));
      await el(a, rowOf(key), null);
      await a.waitFor(() => a.execute(`return !document.querySelector("[role=dialog] .animate-spin")`), {
        what: "the addition to end",
      });
    }
    if (ministry === "Coral") await a.screenshot("service-add-song-added");
    await click(a, "[role=dialog] button", "Concluído");
  }
  await waitOrder(a, ["Louvor: A B C", "Coral: D E"], "the two sections filled");
  await waitText(a, "1 música precisa ser baixada");
  await a.screenshot("service-sections");
  await waitOrder(b, ["Louvor: A B C", "Coral: D E"], "the member's page to follow", 30000);
});

test("a section's bar blurs what passes under it only while it is held at the top", async () => {
  const bars = () =>
    a.execute(
      `return [...document.querySelectorAll("[data-section-bar]")].map((bar) => getComputedStyle(bar).backdropFilter)`,
    );
  assert.deepEqual(await bars(), ["none", "none"], "both bars in the flow");
  // Room under the sections, so that the first one can pass under the top of its pane.
  const scrollFirstSection = (by) =>
    a.execute(
      `const block = document.querySelector("[data-section-block]");
       let pane = block.parentElement;
       while (!["auto", "scroll"].includes(getComputedStyle(pane).overflowY)) pane = pane.parentElement;
       block.parentElement.parentElement.style.minHeight = arguments[0] === null ? "" : "4000px";
       pane.scrollTop = arguments[0] === null ? 0 : pane.scrollTop + block.getBoundingClientRect().top - pane.getBoundingClientRect().top + arguments[0];
       return [pane.scrollTop, Math.round(block.getBoundingClientRect().top - pane.getBoundingClientRect().top)];`,
      [by],
    );
  const [scrolled, blockTop] = await scrollFirstSection(100);
  assert.ok(scrolled > 0 && blockTop === -100, `the first section scrolled under the top (${scrolled}, ${blockTop})`);
  await a.waitFor(async () => (await bars()).join() === "blur(12px),none", { what: "the first bar held and blurred" });
  await scrollFirstSection(null);
  await a.waitFor(async () => (await bars()).join() === "none,none", { what: "both bars back in the flow" });
});

test("a song and a section dragged with the mouse; the member's computer follows", async () => {
  // A row's entrance: hidden through its delay, then at full opacity, whatever moment the check runs at.
  const entrance = await a.execute(
    `const row = document.querySelector(arguments[0]);
     const [animation] = row.getAnimations();
     animation.currentTime = 0;
     const waiting = getComputedStyle(row).opacity;
     animation.finish();
     return [animation.effect.getComputedTiming().delay, waiting, getComputedStyle(row).opacity];`,
    [rowOf("B")],
  );
  assert.deepEqual(entrance, [30, "0", "1"], "the second row's delay, its opacity through it and at the end");
  const opacityOf = (key) =>
    a.execute(`return getComputedStyle(document.querySelector(arguments[0])).opacity`, [rowOf(key)]);

  // E, the last song of Coral, to the top of Louvor.
  await a.execute(`document.querySelector(arguments[0]).scrollIntoView({ block: "center" })`, [blockOf("Louvor")]);
  const target = await centre(a, rowOf("A"));
  const rowTops = () =>
    a.execute(`return [...document.querySelectorAll("[data-drag-row]")].map((row) => row.getBoundingClientRect().top)`);
  const still = await rowTops();
  await pressAndMove(a, `${rowOf("E")} [aria-label='Arrastar para reordenar']`, target.x, target.top + 4);
  // What the drag points at is drawn over the rows: the row aimed at is still the one under the pointer.
  assert.deepEqual(await rowTops(), still, "the rows while the drag points before A");
  await a.waitFor(async () => (await opacityOf("E")) === "0.4", { what: "the dragged row dimmed" });
  await a.screenshot("service-song-dragging");
  await release(a);
  // The view changes at once, before the backend answers, with each section under its own name.
  assert.deepEqual(await pageOrder(a), ["Louvor: E A B C", "Coral: D"], "the order right after the drop");
  await a.screenshot("service-song-dragged");
  await a.waitFor(async () => (await backendOrder()).map((row) => row.key).join("") === "EABCD", {
    what: "the backend's new order",
  });
  const moved = (await backendOrder()).find((row) => row.key === "E");
  assert.equal(moved.group, ministryId.Louvor, "the moved row takes its new section's ministry");
  await waitOrder(b, ["Louvor: E A B C", "Coral: D"], "the member's page to show the moved song", 30000);

  // Coral's section above Louvor's.
  const louvor = await centre(a, blockOf("Louvor"));
  await dragTo(a, `${blockOf("Coral")} [aria-label='Mover seção']`, louvor.x, louvor.top + 10);
  assert.deepEqual(await pageOrder(a), ["Coral: D", "Louvor: E A B C"], "the sections right after the drop");
  await a.screenshot("service-section-dragged");
  await a.waitFor(async () => (await backendOrder()).map((row) => row.key).join("") === "DEABC", {
    what: "the backend's section order",
  });
  await waitOrder(b, ["Coral: D", "Louvor: E A B C"], "the member's page to show the moved section", 30000);
  await b.screenshot("service-second-computer");
});

test("Tocar tudo plays the downloaded songs in order, skips the missing one and marks each at 70 %", async () => {
  await a.execute(`window.scrollTo(0, 0); document.querySelector("main")?.scrollTo?.(0, 0)`);
  // A watcher in the page notes, every 50 ms, which song the window names and which are marked.
  await a.execute(
    `window.__hymWatch = [];
     const read = () => {
       let marks = [];
       try { marks = JSON.parse(localStorage.getItem("hymnarion_played_by_playlist") || "{}")[arguments[0]] || []; } catch {}
       const times = (document.querySelector("[data-player-bar]")?.innerText ?? "").match(/\\d+:\\d\\d/g) ?? [];
       window.__hymWatch.push({ title: document.title, times, marks });
     };
     window.__hymWatchRead = read;
     window.__hymWatchTimer = setInterval(read, 50);`,
    [serviceId],
  );
  const keyOfId = Object.fromEntries(Object.entries(songId).map(([key, id]) => [id, key]));
  // What the watcher saw, for the messages of failed checks.
  const describe = (watch) =>
    [
      ...new Set(
        watch.map(
          (sample) =>
            `${sample.title.slice(0, 12)} ${sample.times.join("/")} [${sample.marks.map((id) => keyOfId[id]).join("")}]`,
        ),
      ),
    ].join("\n");
  await click(a, "button", "Tocar tudo");
  const played = ["D", "E", "A", "B"];
  await a
    .waitFor(
      async () => {
        const marks =
          JSON.parse((await a.execute(`return localStorage.getItem("hymnarion_played_by_playlist")`)) || "{}")[
            serviceId
          ] ?? [];
        return played.every((key) => marks.includes(songId[key]));
      },
      { what: "every downloaded song marked", timeout: 4 * SONG_SECONDS * 1000 + 30000 },
    )
    .catch(async (error) => {
      const watch = await a.execute(`return window.__hymWatch`).catch(() => []);
      const media = await a
        .execute(
          `return (window.Howler?._howls ?? []).flatMap((h) => h._sounds.map((s) => s._node && ({ src: String(s._node.src).slice(-40), paused: s._node.paused, ended: s._node.ended, readyState: s._node.readyState, networkState: s._node.networkState, time: s._node.currentTime, buffered: [...Array(s._node.buffered.length).keys()].map((i) => [s._node.buffered.start(i), s._node.buffered.end(i)]), error: s._node.error?.code })))`,
        )
        .catch((e) => e.message);
      throw new Error(
        `${error.message}; the watcher saw (${watch.length} samples):\n${describe(watch)}\nmedia: ${JSON.stringify(media)}\n${a.log().slice(-6000)}`,
      );
    });
  // The last song is watched past its mark, so that the checks below see it play on.
  await a.waitFor(
    () =>
      a.execute(
        `const watch = window.__hymWatch;
         const at = watch.findIndex((sample) => sample.marks.includes(arguments[0]));
         return at >= 0 && watch.slice(at + 1).some((sample) => sample.title === watch[at].title);`,
        [songId[played[played.length - 1]]],
      ),
    { what: "the last song watched past its mark" },
  );
  const watch = await a.execute(
    `clearInterval(window.__hymWatchTimer); window.__hymWatchRead(); return window.__hymWatch`,
  );
  const seen = describe(watch);
  const titles = [];
  for (const sample of watch) {
    const key = Object.keys(titleOf).find((k) => sample.title.startsWith(`${titleOf[k]} \u2014`));
    if (key && titles[titles.length - 1] !== key) titles.push(key);
  }
  assert.deepEqual(titles, played, `the songs in the service's order, without the missing one:\n${seen}`);
  for (const key of played) {
    const first = watch.find((sample) => sample.marks.includes(songId[key]));
    assert.ok(first.title.startsWith(`${titleOf[key]} \u2014`), `${key} was marked while it still played:\n${seen}`);
    // The bar's shown time when the mark appeared (whole seconds, the end shown as the length).
    const seconds = (t) => Number(t.split(":")[0]) * 60 + Number(t.split(":")[1]);
    const [position, length] = first.times.map(seconds);
    assert.equal(length, SONG_SECONDS);
    assert.ok(position >= 0.5 * SONG_SECONDS, `${key} marked at ${first.times.join(" / ")}:\n${seen}`);
    // Marked by the bar, not by the song's end: after the mark the song still plays short of its end.
    const later = watch.slice(watch.indexOf(first) + 1).filter((sample) => sample.title === first.title);
    assert.ok(
      later.some((sample) => seconds(sample.times[0]) < SONG_SECONDS),
      `${key} played on after its mark:\n${seen}`,
    );
  }
  await a.screenshot("service-played");
  // The last song ends before the page is loaded again.
  await a.waitFor(() => a.execute(`return navigator.mediaSession.playbackState !== "playing"`), {
    what: "the last song to end",
    timeout: SONG_SECONDS * 1000 + 60000,
  });

  await a.execute("window.__hymBeforeReload = true; setTimeout(() => location.reload(), 0)");
  await a.waitFor(
    () =>
      a
        .execute(
          `return !window.__hymBeforeReload && document.readyState === "complete" && !document.getElementById("boot-splash")`,
        )
        .catch(() => false),
    {
      what: "the splash to leave after the reload",
      timeout: 30000,
    },
  );
  await el(a, rowOf("B"), null, { timeout: 30000 });
  const marked = await a.execute(
    `return [...document.querySelectorAll("[data-drag-row]")].filter((row) => row.querySelector("[aria-label='Desmarcar como tocada']")).map((row) => row.dataset.songId)`,
  );
  assert.deepEqual(marked.sort(), played.map((key) => songId[key]).sort(), "the marks after a reload");
  // Within a section the played songs come first; the missing one stays last.
  await waitOrder(a, ["Coral: D", "Louvor: E A B C"], "the order after a reload");
  await a.screenshot("service-after-reload");
});

test("a ministry is created, shows its songs, is edited and deleted", async () => {
  await click(a, "aside nav a", "Ministérios");
  await a.waitPath(/^\/ministries$/);
  await waitText(a, "Louvor");
  await waitText(a, "3 músicas");
  await a.screenshot("ministries-list");

  await click(a, "button", "Novo");
  await el(a, "h2", "Novo ministério");
  await a.type(await a.find("#group-name"), "  Jovens  ");
  const swatches = await a.execute(
    `return [...document.querySelectorAll("[role=dialog] button[aria-pressed]")].length`,
  );
  assert.equal(swatches, 6);
  await a.click(
    await a
      .execute(`return document.querySelectorAll("[role=dialog] button[aria-pressed]")[3]`)
      .then((e) => e[ELEMENT]),
  );
  await a.screenshot("ministry-create");
  await click(a, "[role=dialog] button", "Criar");
  await waitText(a, "Jovens");
  const [jovens] = await backend.request(
    `/rest/v1/groups?org_id=eq.${orgId}&name=eq.Jovens&select=id,name,color_index`,
  );
  assert.equal(jovens.color_index, 3);

  // Two songs join the new ministry (the library's edit dialog does this; here the backend).
  await backend.request("/rest/v1/song_groups", {
    method: "POST",
    token: owner.session.access_token,
    body: [
      { song_id: songId.A, group_id: jovens.id },
      { song_id: songId.D, group_id: jovens.id },
    ],
  });
  await click(a, "button, a, [role=button]", "Jovens", { partial: true });
  await a.waitPath(new RegExp(`^/ministries/${jovens.id}$`));
  await waitText(a, "2 músicas", 30000);
  await waitText(a, titleOf.A);
  await waitText(a, titleOf.D);
  await a.screenshot("ministry-detail");

  await click(a, "button", "Editar");
  await el(a, "h2", "Editar ministério");
  const name = await a.find("[role=dialog] input");
  await a.cmd("POST", `/element/${name}/clear`, {});
  await a.type(name, "Jovens da Central");
  await a.click(
    await a
      .execute(`return document.querySelectorAll("[role=dialog] button[aria-pressed]")[5]`)
      .then((e) => e[ELEMENT]),
  );
  await a.screenshot("ministry-edit");
  await click(a, "[role=dialog] button", "Salvar");
  await waitText(a, "Jovens da Central");
  const [edited] = await backend.request(`/rest/v1/groups?id=eq.${jovens.id}&select=name,color_index`);
  assert.deepEqual(edited, { name: "Jovens da Central", color_index: 5 });

  await click(a, "button", "Excluir");
  await el(a, "h2", "Excluir ministério?");
  await a.screenshot("ministry-delete");
  await click(a, "[role=dialog] button", "Excluir");
  await a.waitPath(/^\/ministries$/);
  await a.waitFor(async () => !(await bodyText(a)).includes("Jovens da Central"), {
    what: "the ministry to leave the list",
  });
  assert.deepEqual(await backend.request(`/rest/v1/groups?id=eq.${jovens.id}&select=id`), []);
  const kept = await backend.request(`/rest/v1/songs?id=in.(${songId.A},${songId.D})&select=id`);
  assert.equal(kept.length, 2, "the ministry's songs stay in the library");
  await a.screenshot("ministries-after-delete");
});
