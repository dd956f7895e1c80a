// Benchmark: the wall time of a full synchronisation pass of a large organisation in the running
// program (real HTTP and SQL plugins, driven through WebDriver), first and repeated, next to the
// reference: writing the same rows into SQLite directly, one statement at a time, in one process.
// Needs the built program, PostgreSQL and an X display. It binds the backend's default port, so
// run it from web/ under the end-to-end lock:
//   flock /tmp/hym-e2e.lock ../scripts/headless.sh node core/bench/sync-pass.bench.mjs
import { createClient } from "@supabase/supabase-js";
import { randomBytes } from "node:crypto";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import {
  ANON_KEY,
  BACKEND_URL as BACKEND,
  SERVICE_KEY,
  startBackend,
  startProgram,
} from "../../../tests/e2e/harness.mjs";
import { timeDirectWrites } from "./direct-writes.mjs";
import { largeOrg } from "./fixture.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
// Node 20 has no WebSocket; these clients never use realtime.
class NoWebSocket {}
const noSession = { auth: { persistSession: false, autoRefreshToken: false }, realtime: { transport: NoWebSocket } };

const ms = (value) => `${value.toFixed(0).padStart(7)} ms`;

async function insert(client, table, rows, chunk = 500) {
  for (let i = 0; i < rows.length; i += chunk) {
    const { error } = await client.from(table).insert(rows.slice(i, i + chunk));
    if (error) throw new Error(`seed ${table}: ${error.message}`);
  }
}

async function seed(rows) {
  const admin = createClient(BACKEND, SERVICE_KEY, noSession);
  await insert(admin, "organizations", [rows.org]);
  await insert(admin, "organization_members", [{ user_id: rows.org.owner_id, org_id: rows.orgId }]);
  await insert(admin, "groups", rows.groups);
  await insert(admin, "songs", rows.songs);
  await insert(admin, "playlists", rows.services);
  await insert(admin, "playlist_songs", rows.entries);
  await insert(admin, "roles", rows.roles);
  await insert(admin, "role_permissions", rows.grants);
}

async function pageBundle() {
  const result = await build({
    configFile: false,
    logLevel: "silent",
    // React is bundled too (the mirror revision's hook); a library build does not set its mode.
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    root: path.resolve(here, "../.."),
    build: {
      write: false,
      minify: true,
      lib: { entry: path.join(here, "page.ts"), formats: ["iife"], name: "hymBenchPage" },
    },
  });
  return result[0].output[0].code;
}

async function programPass(rows, email, password) {
  const code = await pageBundle();
  const session = await startProgram();
  try {
    // The pass starts once the start screen is up and drawn, as a pass does in use.
    await session.startScreenDrawn();
    await session.waitFor(() => session.execute("return !!window.__HYM_IPC__"), { what: "the host's bridge" });
    await session.execute(code);
    const answer = await session.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__hymBench.run(arguments[0], arguments[1], arguments[2]).then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e && e.message || e) }));`,
      [email, password, rows.orgId],
    );
    if (!answer.ok) throw new Error(`pass in the program: ${answer.e}`);
    return answer.v;
  } finally {
    await session.close();
  }
}

const backend = await startBackend();
const email = `bench-${randomBytes(4).toString("hex")}@example.com`;
const password = "correct horse";
const owner = createClient(BACKEND, ANON_KEY, noSession);
const { data: signed, error } = await owner.auth.signUp({ email, password, options: { data: { name: "Bench" } } });
if (error) throw error;
// The smoke mode of the test command: a small organisation, one short run.
const small =
  process.env.HYM_BENCH_SMOKE === "1" ? { songs: 20, groups: 2, services: 3, entriesPerService: 2, roles: 2 } : {};
const rows = largeOrg({ ownerId: signed.user.id, ...small });
const direct = timeDirectWrites(rows);
const reference = direct["one statement at a time"];
const line = (label, ours) =>
  console.log(
    `${label.padEnd(34)} ours ${ms(ours)}   reference ${ms(reference)}   ratio ${(ours / reference).toFixed(2)}`,
  );
console.log(
  `organisation: ${rows.songs.length} songs, ${rows.groups.length} ministries, ${rows.services.length} services, ${rows.entries.length} entries, ${rows.grants.length} role permissions`,
);
console.log(
  `reference: the same rows into SQLite directly, one statement at a time ${ms(reference)} (in one transaction ${ms(direct["one transaction"])})`,
);
try {
  await seed(rows);
  const inProgram = await programPass(rows, email, password);
  line("first pass (HTTP + SQL plugins)", inProgram.first.total);
  console.log(`  of which ${JSON.stringify(inProgram.first.parts)}`);
  // Rows younger than the mark's safety margin (all of them, just seeded) are fetched again.
  line("repeated pass", inProgram.again.total);
  console.log(`  of which ${JSON.stringify(inProgram.again.parts)}`);
  console.log(`mirror after the passes: ${JSON.stringify(inProgram.counts)}`);
} catch (failure) {
  console.log(`pass in the program failed: ${failure.message}`);
  process.exitCode = 1;
} finally {
  await backend.dispose();
}
