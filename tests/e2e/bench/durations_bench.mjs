// Benchmark: measuring the durations of 100 song files through the program's path (the page
// asks ensure_ffmpeg once, then runs ffmpeg's decode through the shell plugin's execute, three
// at a time, and reads the last "time=" position) next to the same ffmpeg command run directly
// from here, also three at a time. Run under a display: scripts/headless.sh node tests/e2e/bench/durations_bench.mjs
import { execFile, execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { promisify } from "node:util";

import { freshHome, repoRoot, startProgram } from "../harness.mjs";
import { sized } from "./smoke.mjs";

const FILES = sized(100, 3);
const WORKERS = 3;
const run = promisify(execFile);

const env = freshHome("hym-bench-durations-");
const appData = path.join(env.XDG_DATA_HOME, "com.hymnarion.app");
const audio = path.join(appData, "audio");
mkdirSync(audio, { recursive: true });
execFileSync("bash", [path.join(repoRoot, "tests/fakes/install.sh"), appData]);
const ffmpeg = path.join(appData, "bin", "ffmpeg");

// One 30-second AAC song, copied under 100 song ids (every decode reads a whole file).
const first = path.join(audio, "00000000-0000-4000-8000-000000000000.m4a");
execFileSync("ffmpeg", [
  "-v",
  "error",
  "-f",
  "lavfi",
  "-i",
  "sine=frequency=440:duration=30",
  "-c:a",
  "aac",
  "-b:a",
  "128k",
  "-y",
  first,
]);
const files = [first];
for (let i = 1; i < FILES; i++) {
  const file = path.join(audio, `00000000-0000-4000-8000-${String(i).padStart(12, "0")}.m4a`);
  execFileSync("cp", [first, file]);
  files.push(file);
}

const probeArgs = (file) => ["-hide_banner", "-i", file, "-vn", "-f", "null", "-"];
const lastPosition = (log) => {
  const all = [...log.matchAll(/time=(\d+):(\d+):(\d+(?:\.\d+)?)/g)];
  const m = all.at(-1);
  return m ? Number(m[1]) * 3600 + Number(m[2]) * 60 + Number(m[3]) : null;
};

async function direct() {
  const queue = [...files];
  const seconds = [];
  const t0 = performance.now();
  await Promise.all(
    Array.from({ length: WORKERS }, async () => {
      for (let f = queue.shift(); f; f = queue.shift()) {
        const { stderr, stdout } = await run(ffmpeg, probeArgs(f), { maxBuffer: 1 << 24 });
        seconds.push(lastPosition(`${stderr}\n${stdout}`));
      }
    }),
  );
  return { ms: performance.now() - t0, seconds };
}

async function throughProgram(session) {
  return session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const [files, workers] = arguments;
     (async () => {
       const ipc = window.__HYM_IPC__;
       const t0 = performance.now();
       await ipc.invoke("ensure_ffmpeg", {});
       const queue = [...files];
       const seconds = [];
       await Promise.all(Array.from({ length: workers }, async () => {
         for (let f = queue.shift(); f; f = queue.shift()) {
           const r = await ipc.invoke("plugin:shell|execute", {
             program: "ffmpeg", args: ["-hide_banner", "-i", f, "-vn", "-f", "null", "-"], options: {} });
           const all = [...(r.stderr + "\\n" + r.stdout).matchAll(/time=(\\d+):(\\d+):(\\d+(?:\\.\\d+)?)/g)];
           const m = all[all.length - 1];
           seconds.push(m ? Number(m[1]) * 3600 + Number(m[2]) * 60 + Number(m[3]) : null);
         }
       }));
       return { ms: performance.now() - t0, seconds };
     })().then(done, (e) => done({ error: String(e) }));`,
    [files, WORKERS],
  );
}

const session = await startProgram({ env });
try {
  await session.waitFor(() => session.execute("return document.readyState === 'complete' && !!window.__HYM_IPC__"));
  await session.cmd("POST", "/timeouts", { script: 600_000 });
  await direct(); // warm the page cache and ffmpeg's libraries for both sides
  const rounds = [];
  for (let round = 0; round < 3; round++) {
    const ref = await direct();
    const app = await throughProgram(session);
    if (app.error) throw new Error(app.error);
    const wrong = app.seconds.filter((s) => !(Math.abs(s - 30) < 0.1)).length;
    rounds.push({ ref: ref.ms, app: app.ms, wrong });
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[1];
  const ref = median(rounds.map((r) => r.ref));
  const app = median(rounds.map((r) => r.app));
  console.log(`durations of ${FILES} files of 30 s, ${WORKERS} at a time (median of 3 rounds):`);
  console.log(`  ffmpeg run directly:          ${ref.toFixed(0)} ms (${(ref / FILES).toFixed(1)} ms per file)`);
  console.log(`  through the program's shell:  ${app.toFixed(0)} ms (${(app / FILES).toFixed(1)} ms per file)`);
  console.log(`  ratio program / direct:       ${(app / ref).toFixed(2)}`);
  console.log(`  wrong durations:              ${rounds.map((r) => r.wrong).join(", ")}`);
} finally {
  await session.close();
}
