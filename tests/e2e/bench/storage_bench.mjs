// Benchmarks of the file-system and SQL plugins through the IPC, printed as figures
// (run under a display: scripts/headless.sh node tests/e2e/bench/storage_bench.mjs):
//  - fs read_file and write_file of a 100 MB file, next to a plain `cp` of the same file
//  - 10,000 small sql execute calls, sequential and 64 in flight
import { execFileSync } from "node:child_process";
import { mkdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { randomBytes } from "node:crypto";
import path from "node:path";

import { freshHome, startProgram } from "../harness.mjs";
import { sized } from "./smoke.mjs";

const MB = 1024 * 1024;
const size = sized(100, 1) * MB;
const inserts = sized(10000, 100);
const env = freshHome("hym-bench-");
const local = path.join(env.XDG_DATA_HOME, "com.hymnarion.app");
mkdirSync(local, { recursive: true });
const source = path.join(local, "bench-source.bin");
const target = path.join(local, "bench-written.bin");
const copy = path.join(local, "bench-copy.bin");
writeFileSync(source, randomBytes(size));

const rate = (bytes, seconds) => `${(bytes / MB / seconds).toFixed(0)} MB/s`;

const t = process.hrtime.bigint();
execFileSync("cp", [source, copy]);
const cpSeconds = Number(process.hrtime.bigint() - t) / 1e9;
rmSync(copy);

const s = await startProgram({ env });
try {
  await s.waitFor(() => s.execute("return document.readyState === 'complete' && !!window.__HYM_IPC__"));
  // A busy machine may take longer than the driver's 30 s for one script.
  await s.cmd("POST", "/timeouts", { script: 3_600_000 });
  const fsFigures = await s.executeAsync(
    `const done = arguments[arguments.length - 1];
     const [source, target] = [arguments[0], arguments[1]];
     (async () => {
       const ipc = window.__HYM_IPC__;
       const runs = [];
       for (let i = 0; i < 3; i++) {
         const a = performance.now();
         const bytes = await ipc.invoke("plugin:fs|read_file", { path: source, options: {} }, { binary: true });
         const b = performance.now();
         await ipc.invoke("plugin:fs|write_file", { path: target, options: {} }, { body: bytes });
         const c = performance.now();
         runs.push({ read: (b - a) / 1000, write: (c - b) / 1000, size: bytes.length });
       }
       return runs;
     })().then(done, (e) => done({ error: String(e) }));`,
    [source, target],
  );
  if (fsFigures.error) throw new Error(fsFigures.error);
  if (statSync(target).size !== size) throw new Error("write_file wrote a different size");
  const best = (key) => Math.min(...fsFigures.map((r) => r[key]));
  console.log(
    `fs read_file of ${size / MB} MB: best ${rate(size, best("read"))} (${(best("read") * 1000).toFixed(0)} ms) of 3 runs`,
  );
  console.log(
    `fs write_file of ${size / MB} MB: best ${rate(size, best("write"))} (${(best("write") * 1000).toFixed(0)} ms) of 3 runs`,
  );
  console.log(`cp of the same file: ${rate(size, cpSeconds)} (${(cpSeconds * 1000).toFixed(0)} ms)`);

  const sqlFigures = await s.executeAsync(
    `const done = arguments[arguments.length - 1];
     (async () => {
       const ipc = window.__HYM_IPC__;
       const db = await ipc.invoke("plugin:sql|load", { db: "sqlite:hymnarion.db" });
       const insert = (i) => ipc.invoke("plugin:sql|execute", {
         db, query: "INSERT INTO analytics_queue (payload) VALUES (?)", values: [JSON.stringify({ n: i })] });
       const total = arguments[0];
       const a = performance.now();
       for (let i = 0; i < total; i++) await insert(i);
       const sequential = (performance.now() - a) / 1000;
       let next = 0;
       const b = performance.now();
       await Promise.all(Array.from({ length: 64 }, async () => { while (next < total) await insert(next++); }));
       const parallel = (performance.now() - b) / 1000;
       const c = performance.now();
       const rows = await ipc.invoke("plugin:sql|select", { db, query: "SELECT * FROM analytics_queue", values: [] });
       const select = (performance.now() - c) / 1000;
       return { total, sequential, parallel, rows: rows.length, select };
     })().then(done, (e) => done({ error: String(e) }));`,
    [inserts],
  );
  if (sqlFigures.error) throw new Error(sqlFigures.error);
  const { total, sequential, parallel, rows, select } = sqlFigures;
  console.log(
    `sql execute, ${total} small inserts: ${(total / sequential).toFixed(0)} calls/s sequential (${(sequential * 1000).toFixed(0)} ms), ${(total / parallel).toFixed(0)} calls/s with 64 in flight (${(parallel * 1000).toFixed(0)} ms)`,
  );
  console.log(`sql select of ${rows} rows: ${(select * 1000).toFixed(0)} ms`);
} finally {
  await s.close();
  rmSync(env.HOME, { recursive: true, force: true });
}
