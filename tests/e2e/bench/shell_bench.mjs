// Start-up of a signed-in user of an organisation of 2,000 songs, on the second start (the boot's
// pass is incremental): time from process start to "hymnarion-ready", next to the time to the
// start page's first paint. Needs the e2e lock (the backend stand-in's default port) and a display:
//   flock /tmp/hym-e2e.lock xvfb-run -a -s "-screen 0 1600x1000x24" node tests/e2e/bench/shell_bench.mjs
import { readFileSync, readdirSync } from "node:fs";

import { freshHome, program, startBackend, startProgram } from "../harness.mjs";

const SONGS = 2000;
const RUNS = 5;

/** Wall-clock start of the program running in `home` (from /proc, in milliseconds). */
function processStartMs(home) {
  const ticksPerSecond = 100;
  const bootSeconds = Number(/btime (\d+)/.exec(readFileSync("/proc/stat", "utf8"))[1]);
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, "utf8");
      if (!cmd.startsWith(program) || cmd.includes("--crash-reporter-server")) continue;
      if (!readFileSync(`/proc/${pid}/environ`, "utf8").includes(`HOME=${home}\0`)) continue;
      const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
      return bootSeconds * 1000 + (Number(fields[19]) / ticksPerSecond) * 1000;
    } catch {
      // the process ended meanwhile
    }
  }
  throw new Error("program process not found");
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const backend = await startBackend();
try {
  const owner = await backend.signUp(`bench-${Date.now()}@example.com`, "segredo123", "Banco de Provas");
  const orgId = await backend.createOrg(owner, "Igreja do Benchmark");
  for (let i = 0; i < SONGS; i += 500) {
    const batch = Array.from({ length: Math.min(500, SONGS - i) }, (_, k) => ({
      title: `Música ${i + k + 1}`,
      youtube_url: `https://youtu.be/bench${String(i + k).padStart(6, "0")}`,
    }));
    await backend.createSongs(owner, orgId, batch);
  }

  // First start: sign in, choose the organisation and let the full pass mirror it.
  const env = freshHome("hym-bench-shell-");
  let s = await startProgram({ env });
  await s.waitFor(() => s.execute(`return !document.getElementById("boot-splash")`), { timeout: 20000 });
  await s.type(await s.find('input[name="email"]'), owner.email);
  await s.type(await s.find('input[name="password"]'), owner.password);
  await s.click(await s.findByText("button[type=submit]", "Entrar"));
  await s.waitFor(async () => (await s.path()) === "/org");
  await s.execute(`localStorage.setItem("hymnarion_org_id", arguments[0]); location.assign("/")`, [orgId]);
  await s.waitFor(
    async () => {
      const r = await s.invoke("plugin:sql|select", { db: "sqlite:hymnarion.db", query: "SELECT COUNT(*) AS n FROM songs", values: [] });
      return r.ok && r.value[0].n === SONGS;
    },
    { timeout: 120000, what: "the full pass" },
  );
  await s.close();

  const ready = [];
  const paint = [];
  for (let run = 0; run < RUNS; run++) {
    s = await startProgram({ env });
    try {
      const started = processStartMs(env.HOME);
      const marks = await s.waitFor(
        () =>
          s.execute(`const r = performance.getEntriesByName("hymnarion-ready")[0];
            const p = performance.getEntriesByType("paint").find((e) => e.name === "first-contentful-paint")
              || performance.getEntriesByType("paint")[0];
            return r && { origin: performance.timeOrigin, ready: r.startTime, paint: p ? p.startTime : null,
                          path: location.pathname };`),
        { timeout: 30000, what: "hymnarion-ready" },
      );
      if (marks.path === "/login") throw new Error("the second start was not signed in");
      ready.push(marks.origin + marks.ready - started);
      if (marks.paint !== null) paint.push(marks.origin + marks.paint - started);
    } finally {
      await s.close();
    }
  }
  const r = median(ready);
  const p = paint.length ? median(paint) : NaN;
  console.log(`organisation of ${SONGS} songs, second start, ${RUNS} runs (process start resolution 10 ms):`);
  console.log(`  process start -> start page first paint: median ${p.toFixed(0)} ms (${paint.map((x) => x.toFixed(0)).join(", ")})`);
  console.log(`  process start -> hymnarion-ready:        median ${r.toFixed(0)} ms (${ready.map((x) => x.toFixed(0)).join(", ")})`);
  console.log(`  ready / first paint: ${(r / p).toFixed(2)}x`);
} finally {
  await backend.dispose();
}
