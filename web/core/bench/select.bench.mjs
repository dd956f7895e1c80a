// Benchmark: the library's read of 2,000 songs (every column, newest first) through the running
// program's SQL plugin, timed in the page from the call to the rows in hand as objects, next to
// the sqlite3 shell answering the same query on the same file as JSON. Needs the built program
// and an X display; it starts no backend, but keep it under the end-to-end lock with the others:
//   flock /tmp/hym-e2e.lock ../scripts/headless.sh node core/bench/select.bench.mjs
// HYM_BENCH_SMOKE=1 makes one short run at 50 songs and judges nothing.
import { execFileSync } from "node:child_process";
import { rmSync } from "node:fs";
import path from "node:path";
import { freshHome, startProgram } from "../../../tests/e2e/harness.mjs";
import { sized } from "../../../tests/e2e/bench/smoke.mjs";

const SONGS = sized(2000, 50);
const RUNS = sized(25, 2);
const DB = "sqlite:hymnarion.db";
const ORG = "00000000-0000-4000-8000-00000000b0b0";
const QUERY = "SELECT * FROM songs WHERE org_id = ? ORDER BY created_at DESC";

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(1)} ms`;

// Songs shaped like a synchronised library: every column filled, titles and addresses of
// ordinary length.
const seed = `
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${SONGS})
INSERT INTO songs (id, org_id, youtube_url, title, artist, thumbnail_url, duration_seconds, song_type,
                   cloud_file_id, cloud_file_size, cloud_file_hash, source, original_format, backup_status,
                   created_at, updated_at)
SELECT printf('00000000-0000-4000-8000-%012d', i), '${ORG}', printf('https://youtu.be/bench%06d', i),
       printf('Hino número %d Santo Santo Santo', i), printf('Coral %d', i % 40),
       printf('https://img.example.org/vi/bench%06d/hqdefault.jpg', i), 120 + i % 300,
       'normal', printf('drive-file-%d', i), 4000000 + i, printf('%064d', i), 'youtube', 'mp3', 'uploaded',
       strftime('%Y-%m-%dT%H:%M:%fZ', '2026-01-01', printf('+%d seconds', i)),
       strftime('%Y-%m-%dT%H:%M:%fZ', '2026-01-01', printf('+%d seconds', i))
FROM n;`;

const env = freshHome("hym-bench-select-");
const file = path.join(env.XDG_CONFIG_HOME, "com.hymnarion.app", "hymnarion.db");
const s = await startProgram({ env });
try {
  await s.splashGone({ timeout: 60000 });
  const loaded = await s.invoke("plugin:sql|load", { db: DB });
  if (!loaded.ok) throw new Error(`load: ${loaded.error}`);
  execFileSync("sqlite3", [file], { input: seed });

  // Ours: the page's own call, as Database.select makes it, until its rows are objects; beside
  // it, taken in turns with it, the plugin's plain answer (one object per row), as every read
  // was answered before.
  const { page, plain, error } = await s.executeAsync(
    `const [db, query, values, runs] = arguments;
     const done = arguments[arguments.length - 1];
     const read = async (columnar) => {
       const start = performance.now();
       const answer = await window.__HYM_IPC__.invoke("plugin:sql|select", { db, query, values, columnar });
       const rows = !columnar
         ? answer
         : answer.rows.map((cells) => {
             const row = {};
             answer.columns.forEach((name, c) => (row[name] = cells[c]));
             return row;
           });
       return { ms: performance.now() - start, count: rows.length };
     };
     (async () => {
       const page = { times: [], count: 0 };
       const plain = { times: [], count: 0 };
       // One read of each shape first: the page may still be busy with its own start.
       await read(true);
       await read(false);
       for (let i = 0; i < runs; i++) {
         for (const [columnar, into] of i % 2 ? [[false, plain], [true, page]] : [[true, page], [false, plain]]) {
           const { ms, count } = await read(columnar);
           into.times.push(ms);
           into.count = count;
         }
       }
       return { page, plain };
     })().then(done, (e) => done({ error: String(e) }));`,
    [DB, QUERY, [ORG], RUNS],
  );
  if (error) throw new Error(error);
  if (page.count !== SONGS) throw new Error(`the page read ${page.count} songs, not ${SONGS}`);

  // Reference: the sqlite3 shell, started afresh each time, printing the same rows as JSON.
  const shell = [];
  const literal = QUERY.replace("?", `'${ORG}'`);
  for (let i = 0; i < RUNS; i++) {
    const start = process.hrtime.bigint();
    const out = execFileSync("sqlite3", ["-json", "-readonly", file, literal], { maxBuffer: 64 << 20 });
    shell.push(Number(process.hrtime.bigint() - start) / 1e6);
    if (i === 0 && JSON.parse(out).length !== SONGS) throw new Error("the shell read another number of songs");
  }

  const ours = median(page.times);
  const reference = median(shell);
  console.log(`select of ${SONGS} songs through the SQL plugin (median of ${RUNS}): ${ms(ours)}`);
  console.log(`the sqlite3 shell on the same file, as JSON:           ${ms(reference)}`);
  console.log(`ratio (ours / shell):                                  ${(ours / reference).toFixed(2)}`);
  console.log(
    `  the plain answer, one object per row:                ${ms(median(plain.times))} (ratio ${(median(plain.times) / reference).toFixed(2)})`,
  );
} finally {
  await s.close();
  rmSync(env.HOME, { recursive: true, force: true });
}
