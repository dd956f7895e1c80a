// Benchmarks of the host, printed as figures (run under a display: xvfb-run -a node host_bench.mjs).
//  - time from process start to the window's first page load
//  - IPC round trip of a command that does next to nothing (the app's version): median, p99 and throughput, sequential and 64 in flight
import { spawn } from "node:child_process";

import { freshHome, program, startProgram } from "../harness.mjs";

async function firstPageLoad() {
  const env = { ...process.env, ...freshHome("hym-bench-"), HYM_LOG: "debug" };
  const child = spawn(program, [], { env, stdio: ["ignore", "ignore", "pipe"] });
  const ms = await new Promise((resolve, reject) => {
    let err = "";
    const timer = setTimeout(() => reject(new Error(`no page load within 30 s:\n${err}`)), 30000);
    child.stderr.on("data", (d) => {
      err += d;
      const m = /first page load finished ([\d.]+) ms/.exec(err);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    });
  });
  child.kill("SIGKILL");
  return ms;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const loads = [];
for (let i = 0; i < 5; i++) loads.push(await firstPageLoad());
console.log(`start to first page load: median ${median(loads).toFixed(0)} ms (runs: ${loads.map((x) => x.toFixed(0)).join(", ")})`);

const s = await startProgram();
try {
  await s.waitFor(() => s.execute("return document.readyState === 'complete' && !!window.__HYM_IPC__"));
  const figures = await s.executeAsync(
    `const done = arguments[arguments.length - 1];
     (async () => {
       const ipc = window.__HYM_IPC__;
       const call = () => ipc.invoke("plugin:app|version", {});
       for (let i = 0; i < 200; i++) await call();  // warm-up
       // The page clock is coarse, so time blocks of calls and take per-call figures per block.
       const times = [];
       const t0 = performance.now();
       for (let b = 0; b < 60; b++) {
         const a = performance.now();
         for (let i = 0; i < 50; i++) await call();
         times.push((performance.now() - a) / 50);
       }
       const seqSeconds = (performance.now() - t0) / 1000;
       times.sort((a, b) => a - b);
       const total = 20000, inFlight = 64;
       let next = 0;
       const t1 = performance.now();
       await Promise.all(Array.from({ length: inFlight }, async () => { while (next++ < total) await call(); }));
       const parSeconds = (performance.now() - t1) / 1000;
       return { median: times[times.length >> 1], p99: times[Math.floor(times.length * 0.99)],
                seqRate: 3000 / seqSeconds, parRate: total / parSeconds };
     })().then(done, (e) => done({ error: String(e) }));`,
  );
  if (figures.error) throw new Error(figures.error);
  console.log(`IPC round trip (no-op command, per call over blocks of 50): median ${(figures.median * 1000).toFixed(0)} us, p99 ${(figures.p99 * 1000).toFixed(0)} us`);
  console.log(`IPC throughput: ${figures.seqRate.toFixed(0)} calls/s sequential, ${figures.parRate.toFixed(0)} calls/s with 64 in flight`);
} finally {
  await s.close();
}
