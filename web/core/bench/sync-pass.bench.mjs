// Benchmark: the wall time of a full synchronisation pass of a large organisation in the running
// program (real HTTP and SQL plugins, driven through WebDriver), next to writing the same rows
// into SQLite directly in one process. Needs the built program, PostgreSQL and an X display
// (or xvfb-run). Run from web/: node core/bench/sync-pass.bench.mjs
import { createClient } from "@supabase/supabase-js";
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { startProgram } from "../../../tests/e2e/harness.mjs";
import { timeDirectWrites } from "./direct-writes.mjs";
import { largeOrg } from "./fixture.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
// The program's backend address is fixed at build time: the stand-in's default.
const BACKEND = "http://127.0.0.1:54321";
const ANON_KEY = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJoeW1uYXJpb24tbG9jYWwiLCJyb2xlIjoiYW5vbiIsImlhdCI6MTc4MDAwMDAwMCwiZXhwIjoyMTAwMDAwMDAwfQ.nR1VrY8bp39StJI_kYFVmSw7a_W-4tLGr8G-jztGgA0";
const SERVICE_KEY = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJoeW1uYXJpb24tbG9jYWwiLCJyb2xlIjoic2VydmljZV9yb2xlIiwiaWF0IjoxNzgwMDAwMDAwLCJleHAiOjIxMDAwMDAwMDB9.-trauhWhbJcPlHtsX7GeqaNpJhNB-1spKEPxa65F0cY";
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
  return () => admin.from("organizations").delete().eq("id", rows.orgId);
}

async function pageBundle() {
  const result = await build({
    configFile: false,
    logLevel: "silent",
    root: path.resolve(here, "../.."),
    build: { write: false, minify: true, lib: { entry: path.join(here, "page.ts"), formats: ["iife"], name: "hymBenchPage" } },
  });
  return result[0].output[0].code;
}

async function programPass(rows, email, password) {
  const code = await pageBundle();
  const session = await startProgram();
  try {
    await session.waitFor(() => session.execute("return document.readyState === 'complete' && !!window.__HYM_IPC__"), { what: "the start page" });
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

execFileSync("bash", [path.resolve(here, "../../../backend/scripts/start.sh")], { stdio: "ignore" });
const email = `bench-${randomBytes(4).toString("hex")}@example.com`;
const password = "correct horse";
const owner = createClient(BACKEND, ANON_KEY, noSession);
const { data: signed, error } = await owner.auth.signUp({ email, password, options: { data: { name: "Bench" } } });
if (error) throw error;
const rows = largeOrg({ ownerId: signed.user.id });
const direct = timeDirectWrites(rows);
console.log(`organisation: ${rows.songs.length} songs, ${rows.groups.length} ministries, ${rows.services.length} services, ${rows.entries.length} entries, ${rows.grants.length} role permissions`);
console.log(`direct SQLite writes, one statement at a time   ${ms(direct["one statement at a time"])}`);
console.log(`direct SQLite writes, one transaction           ${ms(direct["one transaction"])}`);
const removeOrg = await seed(rows);
try {
  const inProgram = await programPass(rows, email, password);
  console.log(`full pass in the program (HTTP + SQL plugins)   ${ms(inProgram.first)}`);
  // Rows younger than the mark's safety margin (all of them, just seeded) are fetched again.
  console.log(`second pass at once (margin refetch)            ${ms(inProgram.again)}`);
  console.log(`mirror after the pass: ${JSON.stringify(inProgram.counts)}`);
} catch (error) {
  console.log(`full pass in the program: failed: ${error.message}`);
  process.exitCode = 1;
} finally {
  await removeOrg();
}
