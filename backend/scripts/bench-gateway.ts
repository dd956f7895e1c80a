// Prints the time of a select of 2,000 songs through the gateway next to the
// same statement, role and claims run in psql, and their ratio. Also the time
// of a sign-up refused for a pathological address next to a plain bad one.
import { spawnSync } from 'node:child_process';
import { performance } from 'node:perf_hooks';
import pg from 'pg';
import { loadCatalog } from '../gateway/src/catalog.js';
import { parseQuery } from '../gateway/src/rest/query.js';
import { selectRowsStatement } from '../gateway/src/rest/sql.js';
import { admin, BACKEND_URL, newClient, newOrg, newUser, raw } from '../tests/support.js';

const SONGS = Number(process.env.HYM_BENCH_SONGS ?? 2000);
const RUNS = Number(process.env.HYM_BENCH_RUNS ?? 30);
const data = process.env.HYM_BACKEND_DATA!;
const pgPort = process.env.HYM_PG_PORT!;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (v: number) => `${v.toFixed(2)} ms`;

const owner = await newUser('Olga');
const orgId = await newOrg(owner);
await admin.query(
  `INSERT INTO public.songs (org_id, youtube_url, title, artist, thumbnail_url, duration_seconds, added_by)
   SELECT $1, 'https://youtu.be/bench' || i, 'Canção número ' || i, 'Artista ' || (i % 97),
          'https://i.ytimg.com/vi/bench' || i || '/hqdefault.jpg', 180 + i % 120, $2
     FROM generate_series(1, $3) i`,
  [orgId, owner.user.id, SONGS]);
await admin.query('ANALYZE');

// The request the client library sends for the whole library, in one answer.
const search = `select=*&org_id=eq.${orgId}&limit=${SONGS}`;
const path = `/rest/v1/songs?${search}`;

async function throughGateway(): Promise<number> {
  const start = performance.now();
  const res = await raw(path, { token: owner.session.access_token });
  // The bytes as they arrive; decoding them into text is the client's work, not the gateway's.
  const body = Buffer.from(await res.arrayBuffer());
  const elapsed = performance.now() - start;
  if (res.status !== 200 || body[0] !== 0x5b) throw new Error(`select failed: ${res.status} ${body.subarray(0, 200).toString()}`);
  return elapsed;
}

// The same statement as the gateway builds it, its values written as literals for psql.
const catalog = await loadCatalog(admin as unknown as pg.Pool);
const statement = selectRowsStatement(catalog, 'songs', parseQuery(new URLSearchParams(search)));
const literal = (v: unknown) => pg.Client.prototype.escapeLiteral(String(v));
const sqlText = statement.text.replace(/\$(\d+)/g, (_, n) => literal(statement.values[Number(n) - 1]));
const claims = JSON.parse(Buffer.from(owner.session.access_token.split('.')[1], 'base64url').toString());

const transaction = [
  'BEGIN;',
  'SET LOCAL ROLE authenticated;',
  `SELECT set_config('request.jwt.claims', ${literal(JSON.stringify(claims))}, true), set_config('request.jwt.claim.sub', ${literal(claims.sub)}, true), set_config('request.jwt.claim.role', 'authenticated', true);`,
  `${sqlText};`,
  'COMMIT;',
];

/** One psql session: the transaction once to warm the session, then `runs` timed; the statement's and the whole transaction's times. */
function inPsql(runs: number): { statement: number[]; transaction: number[] } {
  const script = ['\\o /dev/null', ...transaction, '\\timing on', ...Array.from({ length: runs }, () => transaction).flat()].join('\n');
  const out = spawnSync('psql', ['-X', '-q', '-h', `${data}/run`, '-p', pgPort, '-U', 'postgres', '-d', 'postgres', '-v', 'ON_ERROR_STOP=1'], { input: script, encoding: 'utf8' });
  if (out.status !== 0) throw new Error(`psql failed: ${out.stderr}`);
  const times = [...out.stdout.matchAll(/^Time: ([\d.]+) ms/gm)].map((m) => Number(m[1]));
  if (times.length !== runs * transaction.length) throw new Error(`psql printed ${times.length} times, expected ${runs * transaction.length}`);
  const result = { statement: [] as number[], transaction: [] as number[] };
  for (let r = 0; r < runs; r++) {
    const run = times.slice(r * transaction.length, (r + 1) * transaction.length);
    result.statement.push(run[3]);
    result.transaction.push(run.reduce((a, b) => a + b, 0));
  }
  return result;
}

// The gateway closes connections idle for 5 s; a request on one it just closed fails once.
const reconnect = async () => {
  for (let i = 0; i < 2; i++) await raw('/rest/v1/', { method: 'HEAD' }).catch(() => undefined);
};

for (let i = 0; i < 10; i++) await throughGateway(); // warm the gateway
const bytes = (await (await raw(path, { token: owner.session.access_token })).arrayBuffer()).byteLength;
// Blocks of runs alternate, so both sides meet the same load of the machine.
const BLOCK = 10;
const ours: number[] = [];
const reference = { statement: [] as number[], transaction: [] as number[] };
for (let done = 0; done < RUNS; done += BLOCK) {
  await reconnect();
  for (let i = 0; i < BLOCK; i++) ours.push(await throughGateway());
  const psql = inPsql(BLOCK);
  reference.statement.push(...psql.statement);
  reference.transaction.push(...psql.transaction);
}
await reconnect();

console.log(`select of ${SONGS} songs (${(bytes / 1024).toFixed(0)} KiB of JSON), median of ${ours.length} runs each, in alternating blocks of ${BLOCK}:`);
console.log(`  gateway (HTTP request to last byte)        ${ms(median(ours)).padStart(10)}`);
console.log(`  psql, the statement alone (reference)      ${ms(median(reference.statement)).padStart(10)}`);
console.log(`  psql, with BEGIN, role and claims, COMMIT  ${ms(median(reference.transaction)).padStart(10)}`);
console.log(`  ratio gateway / statement in psql          ${(median(ours) / median(reference.statement)).toFixed(2).padStart(10)}`);

// A refused sign-up: an address whose dotted domain made the old pattern backtrack, next to a plain bad one.
async function refusedSignUp(email: string): Promise<number> {
  const start = performance.now();
  const { error } = await newClient().auth.signUp({ email, password: 'long enough' });
  const elapsed = performance.now() - start;
  if (!error?.message.includes('validate email')) throw new Error(`sign-up not refused: ${error?.message}`);
  return elapsed;
}
const plain: number[] = [];
const pathological: number[] = [];
for (let i = 0; i < 10; i++) {
  plain.push(await refusedSignUp('not-an-address'));
  pathological.push(await refusedSignUp(`a@${'.'.repeat(60 * 1024)} `));
}
console.log('sign-up refused for its address, median of 10:');
console.log(`  60 KiB dotted domain                       ${ms(median(pathological)).padStart(10)}`);
console.log(`  "not-an-address" (reference)               ${ms(median(plain)).padStart(10)}`);
console.log(`  ratio                                      ${(median(pathological) / median(plain)).toFixed(2).padStart(10)}`);
console.log(`(gateway ${BACKEND_URL})`);
await admin.end();
