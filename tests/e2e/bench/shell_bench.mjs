// Start-up of a signed-in user of an organisation of 2,000 songs, on the second start (the boot's
// pass is incremental and finds nothing changed): time from process start to "hymnarion-ready",
// next to the time to the start page's first paint. Needs the e2e lock (the backend stand-in's
// default port) and a display:
//   flock /tmp/hym-e2e.lock scripts/headless.sh node tests/e2e/bench/shell_bench.mjs
import { freshHome, processStartMs, startBackend, startProgram } from "../harness.mjs";
import { sized, smoke } from "./smoke.mjs";

const SONGS = sized(2000, 20);
const RUNS = sized(5, 1);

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
  await s.signInTo(owner.email, owner.password, orgId);
  await s.waitForMirroredSongs(SONGS);
  await s.close();

  // Every pass reads again what changed within a margin (60 s, web/core/sync.ts) before the mark
  // of the last one, so a start just after seeding would pull all the songs again. A second start
  // is measured as users meet it, the organisation unchanged since a pass that began after its
  // last change: once the backend's clock lies a margin past the newest song, one more start's
  // pass moves the mark beyond them. The smoke run skips this.
  if (!smoke) {
    const [{ updated_at: newest }] = await backend.request(
      `/rest/v1/songs?org_id=eq.${orgId}&select=updated_at&order=updated_at.desc&limit=1`,
    );
    const serverNow = async () => Date.parse(await backend.request("/rest/v1/rpc/server_now", { method: "POST" }));
    await s.waitFor(async () => (await serverNow()) > Date.parse(newest) + 61000, {
      timeout: 180000,
      interval: 1000,
      what: "the newest song a margin behind the backend's clock",
    });
    s = await startProgram({ env });
    await s.startupMarks();
    await s.close();
  }

  const ready = [];
  const paint = [];
  for (let run = 0; run < RUNS; run++) {
    s = await startProgram({ env });
    try {
      const started = processStartMs(env.HOME);
      const marks = await s.startupMarks();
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
  console.log(
    `  process start -> start page first paint: median ${p.toFixed(0)} ms (${paint.map((x) => x.toFixed(0)).join(", ")})`,
  );
  console.log(
    `  process start -> hymnarion-ready:        median ${r.toFixed(0)} ms (${ready.map((x) => x.toFixed(0)).join(", ")})`,
  );
  console.log(`  ready / first paint: ${(r / p).toFixed(2)}x`);
} finally {
  await backend.dispose();
}
