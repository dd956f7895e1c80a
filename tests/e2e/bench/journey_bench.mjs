// The journey's organisation grown to 2,000 songs and 300 services: on the second start, the
// time from process start to "hymnarion-ready"; the time to open the library and a service; and
// the memory (PSS) of all the program's processes after a minute idle. References: the start
// page's first paint, the same screens for the organisation at the journey's own size (3 songs,
// 1 service), and a program idling on its sign-in screen. Needs the backend stand-in's default
// port (its own network namespace, or the e2e lock) and a display:
//   flock /tmp/hym-e2e.lock scripts/headless.sh node tests/e2e/bench/journey_bench.mjs
import { freshHome, pssKiB, processStartMs, programProcessTree, startBackend, startProgram } from "../harness.mjs";
import { sized } from "./smoke.mjs";

const SONGS = sized(2000, 20);
const SERVICES = sized(300, 3);
const SONGS_PER_SERVICE = 10;
const RUNS = sized(3, 1);
const IDLE_MS = sized(60_000, 1000);
const PASSWORD = "senha-segura-1";

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (xs) => `median ${median(xs).toFixed(0)} ms (${xs.map((x) => x.toFixed(0)).join(", ")})`;
const MiB = (kib) => `${(kib / 1024).toFixed(1)} MiB`;

/** An organisation as the journey leaves it: owner, a member with a role, a ministry, songs and services. */
async function journeyOrg(backend, songs, services) {
  const stamp = Date.now().toString(36) + Math.random().toString(36).slice(2, 6);
  const ana = await backend.signUp(`ana-${stamp}@igreja.test`, PASSWORD, "Ana Souza");
  const bruno = await backend.signUp(`bruno-${stamp}@igreja.test`, PASSWORD, "Bruno Lima");
  const orgId = await backend.createOrg(ana, `Igreja Esperança ${stamp}`);
  await backend.request("/rest/v1/organization_members", {
    method: "POST",
    body: { user_id: bruno.user.id, org_id: orgId },
  });
  const [ministry] = await backend.request("/rest/v1/groups", {
    method: "POST",
    body: { org_id: orgId, name: "Louvor da manhã" },
  });
  const [role] = await backend.request("/rest/v1/roles", { method: "POST", body: { org_id: orgId, name: "Músicos" } });
  await backend.request("/rest/v1/role_permissions", {
    method: "POST",
    body: { role_id: role.id, permission: "manage_playlists" },
  });
  await backend.request("/rest/v1/user_role_assignments", {
    method: "POST",
    body: { user_id: bruno.user.id, org_id: orgId, role_id: role.id },
  });

  const songIds = [];
  for (let i = 0; i < songs; i += 500) {
    const batch = Array.from({ length: Math.min(500, songs - i) }, (_, k) => ({
      title: `Música ${i + k + 1}`,
      artist: `Artista ${(i + k) % 97}`,
      duration_seconds: 180 + ((i + k) % 120),
      youtube_url: `https://youtu.be/jrny${String(i + k).padStart(7, "0")}`,
    }));
    songIds.push(...(await backend.createSongs(ana, orgId, batch)));
  }
  await backend.request("/rest/v1/song_groups", {
    method: "POST",
    body: songIds.filter((_, i) => i % 3 === 0).map((song_id) => ({ song_id, group_id: ministry.id })),
  });

  // Weekly services around today; the one opened is tomorrow's, among the upcoming ones.
  const day = 86_400_000;
  const middle = Math.floor(services / 2);
  const first = Date.now() + day - middle * 7 * day;
  const playlists = await backend.request("/rest/v1/playlists", {
    method: "POST",
    body: Array.from({ length: services }, (_, i) => ({
      org_id: orgId,
      name: `Culto ${i + 1}`,
      scheduled_at: new Date(first + i * 7 * day).toISOString(),
      scheduled_end: new Date(first + i * 7 * day + 2 * 3_600_000).toISOString(),
    })),
  });
  const placed = playlists.flatMap((playlist, p) =>
    Array.from({ length: Math.min(SONGS_PER_SERVICE, songIds.length) }, (_, k) => ({
      playlist_id: playlist.id,
      section_id: k < SONGS_PER_SERVICE / 2 ? `m-${p}` : `a-${p}`,
      song_id: songIds[(p * 7 + k * 13) % songIds.length],
      position: k + 1,
      group_id: k < SONGS_PER_SERVICE / 2 ? ministry.id : null,
      section_label: k < SONGS_PER_SERVICE / 2 ? null : "Ofertório",
    })),
  );
  for (let i = 0; i < placed.length; i += 1000)
    await backend.request("/rest/v1/playlist_songs", { method: "POST", body: placed.slice(i, i + 1000) });
  return { bruno, orgId, songs, serviceName: playlists[middle].name };
}

/** Clicks a sidebar link, then waits in the page for `selector` to be painted; answers the milliseconds. */
function openScreen(s, link, selector) {
  return s.executeAsync(
    `const [link, selector, done] = arguments;
     const anchor = [...document.querySelectorAll("a")].find((a) => a.textContent.trim() === link);
     const t0 = performance.now();
     anchor.click();
     const poll = () => (document.querySelector(selector) ? requestAnimationFrame(() => done(performance.now() - t0)) : requestAnimationFrame(poll));
     poll();`,
    [link, selector],
  );
}

/** Opens the services list, then the named service; answers the time from the click on the service to its rows. */
async function openService(s, name) {
  await openScreen(s, "Cultos", "[data-service-id], h1");
  await s.waitFor(
    () =>
      s.execute(
        `return [...document.querySelectorAll("*")].some((el) => el.children.length === 0 && el.textContent.trim() === arguments[0])`,
        [name],
      ),
    {
      what: name,
    },
  );
  return s.executeAsync(
    `const [name, done] = arguments;
     const title = [...document.querySelectorAll("*")].find((el) => el.children.length === 0 && el.textContent.trim() === name);
     const t0 = performance.now();
     title.click();
     const poll = () => (document.querySelectorAll("[data-drag-row]").length > 0 ? requestAnimationFrame(() => done(performance.now() - t0)) : requestAnimationFrame(poll));
     poll();`,
    [name],
  );
}

/** Mirrors the organisation on a fresh computer (first start), then measures `RUNS` second starts. */
async function measure(org, open) {
  const env = freshHome("hym-bench-journey-");
  let s = await startProgram({ env });
  await s.cmd("POST", "/timeouts", { script: 120_000 });
  await s.signInTo(org.bruno.email, PASSWORD, org.orgId);
  await s.waitForMirroredSongs(org.songs);
  await s.startupMarks();
  await s.close();

  const result = { ready: [], paint: [], library: [], service: [] };
  for (let run = 0; run < RUNS; run++) {
    s = await startProgram({ env });
    await s.cmd("POST", "/timeouts", { script: 120_000 });
    const last = run === RUNS - 1;
    try {
      const started = processStartMs(env.HOME);
      const marks = await s.startupMarks();
      if (marks.path === "/login") throw new Error("the second start was not signed in");
      result.ready.push(marks.origin + marks.ready - started);
      if (marks.paint !== null) result.paint.push(marks.origin + marks.paint - started);
      result.library.push(await openScreen(s, "Biblioteca", "[data-song-id]"));
      result.service.push(await openService(s, org.serviceName));
    } finally {
      if (last) open.push(s);
      else await s.close();
    }
  }
  result.env = env;
  return result;
}

const backend = await startBackend();
const sessions = [];
try {
  const grown = await measure(await journeyOrg(backend, SONGS, SERVICES), sessions);
  const small = await measure(await journeyOrg(backend, 3, 1), sessions);
  // The bare program: the start page and the sign-in screen, nobody signed in.
  const bareEnv = freshHome("hym-bench-journey-bare-");
  const bare = await startProgram({ env: bareEnv });
  sessions.push(bare);
  await bare.startupMarks();

  // Songs stay on their screen; every program then idles for a minute side by side.
  await new Promise((r) => setTimeout(r, IDLE_MS));
  const memory = [grown, small, { env: bareEnv }].map(({ env }) => pssKiB(programProcessTree(env.HOME)));

  console.log(`journey organisation, second start, ${RUNS} runs (process start resolution 10 ms):`);
  console.log(
    `  ${SONGS} songs, ${SERVICES} services of ${SONGS_PER_SERVICE} songs; reference: the same organisation at 3 songs and 1 service`,
  );
  console.log(`  process start -> start page first paint: ${ms(grown.paint)}`);
  console.log(
    `  process start -> hymnarion-ready:        ${ms(grown.ready)}   reference ${ms(small.ready)}   ratio ${(median(grown.ready) / median(small.ready)).toFixed(2)}x`,
  );
  console.log(`  ready / first paint: ${(median(grown.ready) / median(grown.paint)).toFixed(2)}x`);
  console.log(
    `  open the library (click -> cards painted): ${ms(grown.library)}   reference ${ms(small.library)}   ratio ${(median(grown.library) / median(small.library)).toFixed(2)}x`,
  );
  console.log(
    `  open a service (click -> rows painted):    ${ms(grown.service)}   reference ${ms(small.service)}   ratio ${(median(grown.service) / median(small.service)).toFixed(2)}x`,
  );
  const [big, little, idle] = memory;
  const detail = (m) => m.each.map((p) => `${p.name} ${MiB(p.pss)}`).join(", ");
  console.log(`  PSS of all the program's processes after ${IDLE_MS / 1000} s idle:`);
  console.log(`    grown organisation, on a service page: ${MiB(big.total)} (${detail(big)})`);
  console.log(`    journey-size organisation:             ${MiB(little.total)} (${detail(little)})`);
  console.log(`    bare program on its sign-in screen:    ${MiB(idle.total)} (${detail(idle)})`);
  console.log(`    grown / bare: ${(big.total / idle.total).toFixed(2)}x`);
} finally {
  for (const s of sessions) await s.close();
  await backend.dispose();
}
