// Prints the time of a select of 2,000 songs through the gateway next to the
// same statement, role and claims run in psql, and their ratio. Also the time
// of a sign-up refused for a pathological address next to a plain bad one.
import { spawnSync } from "node:child_process";
import { performance } from "node:perf_hooks";
import pg from "pg";
import { loadCatalog } from "../gateway/src/catalog.js";
import { parseQuery } from "../gateway/src/rest/query.js";
import { selectStatement } from "../gateway/src/rest/sql.js";
import { admin, ANON_KEY, BACKEND_URL, join, newClient, newOrg, newUser, raw } from "../tests/support.js";

const SONGS = Number(process.env.HYM_BENCH_SONGS ?? 2000);
const RUNS = Number(process.env.HYM_BENCH_RUNS ?? 100);
// Short blocks, so that both sides meet the same load of a busy machine.
const BLOCK = 5;
const data = process.env.HYM_BACKEND_DATA!;
const pgPort = process.env.HYM_PG_PORT!;

const sorted = (values: number[]) => [...values].sort((a, b) => a - b);
const quantile = (values: number[], q: number) => sorted(values)[Math.floor((values.length - 1) * q)];
const median = (values: number[]) => quantile(values, 0.5);
const ms = (v: number) => `${v.toFixed(2)} ms`;
const spread = (values: number[]) =>
  `(middle half ${quantile(values, 0.25).toFixed(1)}–${quantile(values, 0.75).toFixed(1)})`;

const owner = await newUser("Olga");
const member = await newUser("Maria");
const orgId = await newOrg(owner);
await join(owner, member, orgId);
await admin.query(
  `INSERT INTO public.songs (org_id, youtube_url, title, artist, thumbnail_url, duration_seconds, added_by)
   SELECT $1, 'https://youtu.be/bench' || i, 'Canção número ' || i, 'Artista ' || (i % 97),
          'https://i.ytimg.com/vi/bench' || i || '/hqdefault.jpg', 180 + i % 120, $2
     FROM generate_series(1, $3) i`,
  [orgId, owner.user.id, SONGS],
);
await admin.query("ANALYZE");

// The request the client library sends for the whole library, in one answer, as a member.
const search = `select=*&org_id=eq.${orgId}&limit=${SONGS}`;
const path = `/rest/v1/songs?${search}`;
const token = member.session.access_token;
const expected = Buffer.from(await (await raw(path, { token })).arrayBuffer());
if (expected[0] !== 0x5b || JSON.parse(expected.toString()).length !== SONGS)
  throw new Error(`select failed: ${expected.subarray(0, 200)}`);

/**
 * One curl process, a warm-up request and then `runs` timed on the same kept-alive
 * connection: libcurl is the client the program itself uses, as libpq is psql's.
 */
function inCurl(runs: number): number[] {
  const args = [
    "-s",
    "--max-time",
    "30",
    "-H",
    `apikey: ${ANON_KEY}`,
    "-H",
    `Authorization: Bearer ${token}`,
    "-H",
    "Accept: application/json",
  ];
  for (let i = 0; i <= runs; i++)
    args.push("-o", "/dev/null", "-w", "%{http_code} %{size_download} %{time_total}\\n", `${BACKEND_URL}${path}`);
  const out = spawnSync("curl", args, { encoding: "utf8" });
  const lines = out.stdout
    .trim()
    .split("\n")
    .map((l) => l.split(" "));
  if (
    out.status !== 0 ||
    lines.length !== runs + 1 ||
    lines.some(([code, size]) => code !== "200" || Number(size) !== expected.length)
  ) {
    throw new Error(`curl failed (${out.status}): ${out.stdout.slice(0, 300)} ${out.stderr}`);
  }
  return lines.slice(1).map(([, , seconds]) => Number(seconds) * 1000);
}

// The same statement as the gateway builds it, its values written as literals for psql.
const catalog = await loadCatalog(admin as unknown as pg.Pool);
const statement = selectStatement(catalog, "songs", parseQuery(new URLSearchParams(search)));
const literal = (v: unknown) => pg.Client.prototype.escapeLiteral(String(v));
const sqlText = statement.text.replace(/\$(\d+)/g, (_, n) => literal(statement.values[Number(n) - 1]));
const claims = JSON.parse(Buffer.from(token.split(".")[1], "base64url").toString());

const transaction = [
  "BEGIN;",
  "SET LOCAL ROLE authenticated;",
  `SELECT set_config('request.jwt.claims', ${literal(JSON.stringify(claims))}, true), set_config('request.jwt.claim.sub', ${literal(claims.sub)}, true), set_config('request.jwt.claim.role', 'authenticated', true);`,
  `${sqlText};`,
  "COMMIT;",
];

/** One psql session: the transaction once to warm the session, then `runs` timed; the statement's and the whole transaction's times. */
function inPsql(runs: number): { statement: number[]; transaction: number[] } {
  const script = [
    "\\o /dev/null",
    ...transaction,
    "\\timing on",
    ...Array.from({ length: runs }, () => transaction).flat(),
  ].join("\n");
  const out = spawnSync(
    "psql",
    ["-X", "-q", "-h", `${data}/run`, "-p", pgPort, "-U", "postgres", "-d", "postgres", "-v", "ON_ERROR_STOP=1"],
    { input: script, encoding: "utf8" },
  );
  if (out.status !== 0) throw new Error(`psql failed: ${out.stderr}`);
  const times = [...out.stdout.matchAll(/^Time: ([\d.]+) ms/gm)].map((m) => Number(m[1]));
  if (times.length !== runs * transaction.length)
    throw new Error(`psql printed ${times.length} times, expected ${runs * transaction.length}`);
  const result = { statement: [] as number[], transaction: [] as number[] };
  for (let r = 0; r < runs; r++) {
    const run = times.slice(r * transaction.length, (r + 1) * transaction.length);
    result.statement.push(run[3]);
    result.transaction.push(run.reduce((a, b) => a + b, 0));
  }
  return result;
}

/** Node's own fetch as the client, for comparison: its reading of the answer is the client's cost, not the gateway's. */
async function inFetch(runs: number): Promise<number[]> {
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    const res = await raw(path, { token });
    const bytes = (await res.arrayBuffer()).byteLength;
    times.push(performance.now() - start);
    if (res.status !== 200 || bytes !== expected.length) throw new Error(`select failed: ${res.status}`);
  }
  return times;
}

// A block of each side warms the gateway, the database and their caches; its times are dropped.
inCurl(2 * BLOCK);
inPsql(2 * BLOCK);
// Blocks alternate, and which side goes first alternates too.
const ours: number[] = [];
const reference = { statement: [] as number[], transaction: [] as number[] };
for (let round = 0; round * BLOCK < RUNS; round++) {
  const psql = () => {
    const r = inPsql(BLOCK);
    reference.statement.push(...r.statement);
    reference.transaction.push(...r.transaction);
  };
  if (round % 2 === 0) {
    ours.push(...inCurl(BLOCK));
    psql();
  } else {
    psql();
    ours.push(...inCurl(BLOCK));
  }
}
// The gateway closes connections idle for 5 s; a request on one it just closed fails once.
for (let i = 0; i < 2; i++) await raw("/rest/v1/", { method: "HEAD" }).catch(() => undefined);
await inFetch(5);
const byFetch = await inFetch(30);

const ratio = median(ours) / median(reference.statement);
console.log(
  `select of ${SONGS} songs as a member (${(expected.length / 1024).toFixed(0)} KiB of JSON), median of ${ours.length} runs each, in alternating blocks of ${BLOCK}:`,
);
console.log(`  ours: gateway, curl's request to last byte      ${ms(median(ours)).padStart(10)}  ${spread(ours)}`);
console.log(
  `  reference: psql, the statement alone            ${ms(median(reference.statement)).padStart(10)}  ${spread(reference.statement)}`,
);
console.log(
  `  ratio ours / reference                          ${ratio.toFixed(2).padStart(10)}  (target at most 1.30)`,
);
console.log(`  psql, with BEGIN, role and claims, COMMIT       ${ms(median(reference.transaction)).padStart(10)}`);
console.log(
  `  gateway with node's fetch as the client         ${ms(median(byFetch)).padStart(10)}  (median of ${byFetch.length})`,
);

// A refused sign-up: an address whose dotted domain made the old pattern backtrack, next to a plain bad one.
async function refusedSignUp(email: string): Promise<number> {
  const start = performance.now();
  const { error } = await newClient().auth.signUp({ email, password: "long enough" });
  const elapsed = performance.now() - start;
  if (!error?.message.includes("validate email")) throw new Error(`sign-up not refused: ${error?.message}`);
  return elapsed;
}
const plain: number[] = [];
const pathological: number[] = [];
for (let i = 0; i < 10; i++) {
  plain.push(await refusedSignUp("not-an-address"));
  pathological.push(await refusedSignUp(`a@${".".repeat(60 * 1024)} `));
}
console.log("sign-up refused for its address, median of 10:");
console.log(`  60 KiB dotted domain                            ${ms(median(pathological)).padStart(10)}`);
console.log(`  "not-an-address" (reference)                    ${ms(median(plain)).padStart(10)}`);
console.log(
  `  ratio                                           ${(median(pathological) / median(plain)).toFixed(2).padStart(10)}`,
);
console.log(`(gateway ${BACKEND_URL})`);
await admin.end();
