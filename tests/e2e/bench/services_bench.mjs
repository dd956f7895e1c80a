// The service page in the real program, for a service of 100 entries in 8 sections:
// - open: from the click on the service in the list to its 100 rows painted, next to reading the
//   same rows through the host's SQL plugin and painting 100 bare rows in the same web view; and
//   to every row drawn in full (the page draws the rows out of sight just after the first screen);
// - drop: from the release of a song dragged with the mouse (real pointer input through WebDriver)
//   to the new order painted, next to the same drag on a bare list of 100 rows whose own handler
//   moves the row;
// - list: the services list of an organisation of 300 services, from the click on "Cultos" to its
//   300 rows painted (and every one drawn in full), next to the same two reads and 300 bare rows.
// The two openings run in pairs with their references, and each click comes from a screen that
// has opened whole (the library laid out; the list with every row drawn), as a user's does; every
// run starts once the page has settled.
// Needs the backend stand-in's default port and a display:
//   scripts/headless.sh node tests/e2e/bench/services_bench.mjs
import { freshHome, startBackend, startProgram } from "../harness.mjs";
import { centre, click, dragTo, el, PASSWORD, signInAndChoose } from "../servicesPage.mjs";
import { pageSettled } from "./settled.mjs";
import { sized } from "./smoke.mjs";

const SECTIONS = 8;
const ENTRIES = sized(100, 10);
const SERVICES = sized(300, 12);
const RUNS = sized(7, 1);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(1)} ms`;

/** Resolves in the page, after two frames, once `check` (a function body) holds; answers the time since `start`. */
const PAINTED = `
  const painted = (check, start, done) => {
    const test = () => {
      if (!check()) return false;
      requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - start)));
      return true;
    };
    if (test()) return;
    const observer = new MutationObserver(() => test() && observer.disconnect());
    observer.observe(document.body, { childList: true, subtree: true, attributes: true });
  };
  // Both times: to the rows painted (those out of sight may still be empty places), then to every
  // row drawn in full.
  const paintedBoth = (rows, full, start, done) => {
    const times = [];
    const settle = (i) => (t) => {
      times[i] = t;
      if (times[0] !== undefined && times[1] !== undefined) done(times);
    };
    painted(rows, start, settle(0));
    painted(full, start, settle(1));
  };`;

const backend = await startBackend();
let s;
try {
  const stamp = Date.now().toString(36);
  const owner = await backend.signUp(`bench-${stamp}@example.com`, PASSWORD, "Banco de Provas");
  const orgName = `Igreja do Benchmark ${stamp}`;
  const orgId = await backend.createOrg(owner, orgName);
  const token = owner.session.access_token;
  const ministries = await backend.request("/rest/v1/groups", {
    method: "POST",
    token,
    body: Array.from({ length: SECTIONS }, (_, i) => ({
      org_id: orgId,
      name: `Ministério ${i + 1}`,
      color_index: i % 6,
    })),
  });
  const songs = await backend.createSongs(
    owner,
    orgId,
    Array.from({ length: ENTRIES }, (_, i) => ({
      title: `Música ${String(i + 1).padStart(3, "0")}`,
      duration_seconds: 240,
    })),
  );
  const start = new Date(Date.now() + 2 * 86400000);
  const created = await backend.request("/rest/v1/rpc/create_playlist", {
    method: "POST",
    token,
    body: {
      p_org_id: orgId,
      p_name: "Culto grande",
      p_scheduled_at: start.toISOString(),
      p_scheduled_end: new Date(+start + 7200000).toISOString(),
    },
  });
  const serviceId = created.id;
  const sectionIds = ministries.map(() => crypto.randomUUID());
  for (let i = 0; i < ENTRIES; i++) {
    const section = Math.floor((i * SECTIONS) / ENTRIES);
    await backend.request("/rest/v1/rpc/add_song_to_playlist", {
      method: "POST",
      token,
      body: {
        p_playlist_id: serviceId,
        p_song_id: songs[i],
        p_section_id: sectionIds[section],
        p_group_id: ministries[section].id,
        p_section_label: null,
      },
    });
  }

  // The rest of an organisation of 300 services, each with two entries, all upcoming.
  const others = [];
  for (let i = 1; i < SERVICES; i += 10) {
    const batch = await Promise.all(
      Array.from({ length: Math.min(10, SERVICES - i) }, (_, j) => {
        const at = new Date(+start + (i + j) * 86400000);
        return backend.request("/rest/v1/rpc/create_playlist", {
          method: "POST",
          token,
          body: {
            p_org_id: orgId,
            p_name: `Culto ${String(i + j).padStart(3, "0")}`,
            p_scheduled_at: at.toISOString(),
            p_scheduled_end: new Date(+at + 7200000).toISOString(),
          },
        });
      }),
    );
    others.push(...batch.map((answer) => answer.id));
  }
  for (let i = 0; i < others.length; i += 10)
    await Promise.all(
      others.slice(i, i + 10).flatMap((id, j) =>
        [0, 1].map((k) =>
          backend.request("/rest/v1/rpc/add_song_to_playlist", {
            method: "POST",
            token,
            body: {
              p_playlist_id: id,
              p_song_id: songs[(i + j + k * 50) % ENTRIES],
              p_section_id: sectionIds[k],
              p_group_id: ministries[k].id,
              p_section_label: null,
            },
          }),
        ),
      ),
    );

  s = await startProgram({ env: freshHome("hym-bench-services-") });
  await s.cmd("POST", "/timeouts", { script: 60000 });
  await signInAndChoose(s, owner, orgName);
  await s.waitFor(
    async () => {
      const r = await s.invoke("plugin:sql|select", {
        db: "sqlite:hymnarion.db",
        query: "SELECT COUNT(*) AS n FROM playlist_songs WHERE playlist_id = $1",
        values: [serviceId],
      });
      const all = await s.invoke("plugin:sql|select", {
        db: "sqlite:hymnarion.db",
        query: "SELECT COUNT(*) AS n FROM playlists WHERE org_id = $1",
        values: [orgId],
      });
      return r.ok && r.value[0].n === ENTRIES && all.ok && all.value[0].n === SERVICES;
    },
    { timeout: 60000, what: "the service in the mirror" },
  );
  // Ours and its reference run in pairs, taking turns to go first, since the machine is shared:
  // each pair's own ratio, taken a moment apart, varies less than the times.
  const inPairs = async (ours, reference) => {
    const pairs = [];
    for (let run = 0; run < RUNS; run++) {
      const pair = {};
      for (const [name, take] of run % 2
        ? [
            ["reference", reference],
            ["ours", ours],
          ]
        : [
            ["ours", ours],
            ["reference", reference],
          ])
        pair[name] = await take();
      pairs.push(pair);
    }
    return pairs;
  };

  // ---- list ----
  const openList = async () => {
    await click(s, "aside nav a", "Biblioteca");
    await s.waitPath(/^\/library$/);
    // The click comes from a library that has opened, as a user's does.
    await s.waitFor(
      () =>
        s.execute(`return document.querySelector("[data-library-list]")?.dataset.count === String(arguments[0])`, [
          ENTRIES,
        ]),
      { what: "the library opened" },
    );
    await pageSettled(s);
    const link = await el(s, "aside nav a", "Cultos");
    return s.executeAsync(
      `${PAINTED}
       const [link, services, done] = arguments;
       const start = performance.now();
       link.click();
       const listed = () => document.querySelectorAll("[data-service-id]").length === services;
       paintedBoth(listed, () => listed() && !document.querySelector("[data-service-id]:empty"), start, done);`,
      [{ "element-6066-11e4-a52e-4f735466cecf": link }, SERVICES],
    );
  };
  const bareList = async () => {
    await pageSettled(s);
    return s.executeAsync(
      `${PAINTED}
       const [orgId, done] = arguments;
       const start = performance.now();
       const ipc = window.__HYM_IPC__;
       const select = (query, values) => ipc.invoke("plugin:sql|select", { db: "sqlite:hymnarion.db", query, values });
       (async () => {
         const [services] = await Promise.all([
           select("SELECT * FROM playlists WHERE org_id = $1 ORDER BY scheduled_at ASC", [orgId]),
           select("SELECT ps.playlist_id, ps.song_id FROM playlist_songs ps JOIN playlists p ON p.id = ps.playlist_id WHERE p.org_id = $1", [orgId]),
         ]);
         const list = document.createElement("div");
         list.id = "bare-list";
         list.style.cssText = "position:fixed;inset:0;overflow:auto;background:#000;z-index:99999";
         for (const service of services) {
           const item = document.createElement("div");
           item.className = "bare-row";
           item.textContent = service.name;
           list.append(item);
         }
         document.body.append(list);
         painted(() => document.querySelectorAll("#bare-list .bare-row").length === services.length, start, (t) => { list.remove(); done(t); });
       })();`,
      [orgId],
    );
  };
  const listPairs = await inPairs(openList, bareList);

  // ---- open ----
  const openService = async () => {
    await s.waitPath(/^\/services$/);
    await pageSettled(s);
    const row = await el(s, "[role=button]", "Culto grande", { partial: true });
    const times = await s.executeAsync(
      `${PAINTED}
       const [row, entries, done] = arguments;
       const start = performance.now();
       row.click();
       paintedBoth(
         () => document.querySelectorAll("[data-drag-row]").length === entries,
         () => document.querySelectorAll("[data-drag-row] > [data-song-id]").length === entries,
         start,
         done,
       );`,
      [{ "element-6066-11e4-a52e-4f735466cecf": row }, ENTRIES],
    );
    await s.execute("history.back()");
    // The list draws its rows in the background; the next run, ours or the reference, starts
    // once it is whole.
    await s.waitFor(
      () =>
        s.execute(
          `return document.querySelectorAll("[data-service-id]").length === arguments[0] && !document.querySelector("[data-service-id]:empty")`,
          [SERVICES],
        ),
      { what: "the services list drawn again" },
    );
    return times;
  };
  const bareOpen = async () => {
    await pageSettled(s);
    return s.executeAsync(
      `${PAINTED}
       const [id, done] = arguments;
       const start = performance.now();
       const ipc = window.__HYM_IPC__;
       const select = (query, values) => ipc.invoke("plugin:sql|select", { db: "sqlite:hymnarion.db", query, values });
       (async () => {
         await select("SELECT * FROM playlists WHERE id = $1", [id]);
         const rows = await select("SELECT * FROM playlist_songs WHERE playlist_id = $1 ORDER BY position", [id]);
         const ids = [...new Set(rows.map((r) => r.song_id))];
         const songs = await select("SELECT * FROM songs WHERE id IN (" + ids.map((_, i) => "$" + (i + 1)).join(",") + ")", ids);
         const titles = new Map(songs.map((song) => [song.id, song.title]));
         const list = document.createElement("div");
         list.id = "bare-open";
         list.style.cssText = "position:fixed;inset:0;overflow:auto;background:#000;z-index:99999";
         for (const r of rows) {
           const item = document.createElement("div");
           item.className = "bare-row";
           item.textContent = titles.get(r.song_id);
           list.append(item);
         }
         document.body.append(list);
         painted(() => document.querySelectorAll("#bare-open .bare-row").length === rows.length, start, (t) => { list.remove(); done(t); });
       })();`,
      [serviceId],
    );
  };
  const openPairs = await inPairs(openService, bareOpen);

  // ---- drop ----
  await click(s, "[role=button]", "Culto grande", { partial: true });
  await s.waitFor(
    async () => (await s.execute(`return document.querySelectorAll("[data-drag-row]").length`)) === ENTRIES,
    { what: "the rows" },
  );
  // The rows slide in one after another; the drags start once they stand still.
  await new Promise((resolve) => setTimeout(resolve, 800));
  const order = () =>
    s.execute(`return [...document.querySelectorAll("[data-drag-row]")].slice(0, 2).map((row) => row.dataset.songId)`);
  const drop = [];
  for (let run = 0; run < RUNS; run++) {
    const [first, second] = await order();
    // The second song of the first section goes before the first, by mouse.
    await s.execute(
      `${PAINTED}
       const [second] = arguments;
       window.__hymDrop = null;
       window.addEventListener("mouseup", () => {
         const start = performance.now();
         painted(() => document.querySelector("[data-drag-row]")?.dataset.songId === second, start, (t) => (window.__hymDrop = t));
       }, { once: true, capture: true });`,
      [second],
    );
    const target = await centre(s, `[data-drag-row][data-song-id="${first}"]`);
    await dragTo(
      s,
      `[data-drag-row][data-song-id="${second}"] [aria-label='Arrastar para reordenar']`,
      target.x,
      target.top + 4,
    );
    drop.push(await s.waitFor(() => s.execute("return window.__hymDrop"), { what: "the dropped song on screen" }));
    // The backend's answer and the reload settle before the next drop.
    await s.waitFor(
      async () => {
        const [top] = await backend.request(
          `/rest/v1/playlist_songs?playlist_id=eq.${serviceId}&select=song_id&order=position&limit=1`,
        );
        return top.song_id === second && (await order())[0] === second;
      },
      { what: "the move to settle" },
    );
    await new Promise((resolve) => setTimeout(resolve, 300));
  }
  await s.execute(
    `const list = document.createElement("div");
     list.id = "bare-drop";
     list.style.cssText = "position:fixed;inset:0;overflow:auto;background:#000;z-index:99999";
     for (let i = 0; i < arguments[0]; i++) {
       const item = document.createElement("div");
       item.className = "bare-row";
       item.dataset.i = String(i);
       item.style.cssText = "height:40px";
       item.innerHTML = '<span class="grip" style="display:inline-block;width:20px;height:20px">⋮</span> Música ' + i;
       list.append(item);
     }
     document.body.append(list);
     let dragged = null;
     list.addEventListener("mousedown", (event) => { dragged = event.target.closest(".bare-row"); event.preventDefault(); });
     window.addEventListener("mouseup", (event) => {
       if (!dragged) return;
       const over = document.elementFromPoint(event.clientX, event.clientY)?.closest(".bare-row");
       if (over && over !== dragged) list.insertBefore(dragged, over);
       dragged = null;
     });`,
    [ENTRIES],
  );
  const bareDrop = [];
  for (let run = 0; run < RUNS; run++) {
    await s.execute(
      `${PAINTED}
       window.__hymDrop = null;
       const second = document.querySelectorAll("#bare-drop .bare-row")[1];
       window.addEventListener("mouseup", () => {
         const start = performance.now();
         painted(() => document.querySelector("#bare-drop .bare-row") === second, start, (t) => (window.__hymDrop = t));
       }, { once: true, capture: true });`,
    );
    const target = await centre(s, "#bare-drop .bare-row:nth-child(1)");
    await dragTo(s, "#bare-drop .bare-row:nth-child(2) .grip", target.x, target.top + 4);
    bareDrop.push(await s.waitFor(() => s.execute("return window.__hymDrop"), { what: "the bare list's drop" }));
  }

  const line = (what, ours, reference) =>
    console.log(
      `${what}: ${ms(median(ours))} (reference ${ms(median(reference))}, ratio ${(median(ours) / median(reference)).toFixed(1)}×)`,
    );
  // The same, from runs in pairs, with the median of the pairs' own ratios.
  const pairLine = (what, pairs, pick) => {
    const ours = pairs.map((pair) => pick(pair.ours));
    const reference = pairs.map((pair) => pair.reference);
    const own = median(pairs.map((pair, i) => ours[i] / reference[i]));
    console.log(
      `${what}: ${ms(median(ours))} (reference ${ms(median(reference))}, ratio ${(median(ours) / median(reference)).toFixed(1)}×; median of the pairs' own ratios ${own.toFixed(2)}×)`,
    );
  };
  console.log(`service of ${ENTRIES} entries in ${SECTIONS} sections, median of ${RUNS} runs`);
  const [rows, full] = [0, 1].map((i) => (times) => times[i]);
  pairLine(`open the services list of ${SERVICES} services, click to rows painted`, listPairs, rows);
  pairLine(`open the services list of ${SERVICES} services, click to every row drawn`, listPairs, full);
  pairLine("open the service page, click to rows painted", openPairs, rows);
  pairLine("open the service page, click to every row drawn", openPairs, full);
  line("drop a dragged song, release to new order painted", drop, bareDrop);
} finally {
  await s?.close();
  await backend.dispose();
}
