// Prints throughput and latency of the stand-in under a mixed workload, and the
// time of one synchronisation pass's selects for a large organisation, and
// another user's read while one user floods the stand-in with large reads.
import { performance } from "node:perf_hooks";
import { admin, ANON_KEY, BACKEND_URL, join, newOrg, newUser, type TestUser } from "../tests/support.js";
import { runPass } from "../tests/sync-pass.js";

const CLIENTS = Number(process.env.HYM_LOAD_CLIENTS ?? 20);
const REQUESTS = Number(process.env.HYM_LOAD_REQUESTS ?? 250);
const SONGS = Number(process.env.HYM_LOAD_SONGS ?? 2000);
const PASS_RUNS = 10;
const HOG_READS = Number(process.env.HYM_LOAD_HOG_READS ?? 60);

const percentile = (sorted: number[], p: number) =>
  sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
const ms = (v: number) => `${v.toFixed(1)} ms`;

/** An organisation the size of a large church's library, made directly in the database. */
async function seed(owner: TestUser, orgId: string) {
  await admin.query(
    `
    WITH g AS (
      INSERT INTO public.groups (org_id, name, color_index)
      SELECT $1, 'Ministério ' || i, i % 6 FROM generate_series(1, 12) i RETURNING id),
    s AS (
      INSERT INTO public.songs (org_id, youtube_url, title, artist, duration_seconds, added_by)
      SELECT $1, 'https://youtu.be/load' || i, 'Canção ' || i, 'Artista ' || (i % 97), 180 + i % 120, $2
        FROM generate_series(1, $3) i RETURNING id)
    INSERT INTO public.song_groups (song_id, group_id)
    SELECT s.id, (SELECT id FROM g ORDER BY random() LIMIT 1) FROM s`,
    [orgId, owner.user.id, SONGS],
  );
  await admin.query(
    `
    WITH p AS (
      INSERT INTO public.playlists (org_id, name, scheduled_at, scheduled_end)
      SELECT $1, 'Culto ' || i, now() + i * interval '1 day', now() + i * interval '1 day' + interval '2 hours'
        FROM generate_series(1, 100) i RETURNING id)
    INSERT INTO public.playlist_songs (playlist_id, section_id, song_id, position)
    SELECT p.id, 'sec-' || (n / 4), s.id, n
      FROM p CROSS JOIN LATERAL (
        SELECT id, row_number() OVER () AS n FROM public.songs WHERE org_id = $1 ORDER BY random() LIMIT 12) s`,
    [orgId],
  );
}

async function timePass(client: TestUser["client"], orgId: string) {
  const times: number[] = [];
  let rows = 0;
  for (let i = 0; i < PASS_RUNS; i++) {
    const start = performance.now();
    const pass = await runPass(client, orgId);
    times.push(performance.now() - start);
    const failed = Object.entries(pass).find(([, r]) => r.error);
    if (failed) throw new Error(`pass query ${failed[0]} failed: ${failed[1].error.message}`);
    rows = Object.values(pass).reduce((n, r) => n + (Array.isArray(r.data) ? r.data.length : r.data ? 1 : 0), 0);
  }
  times.sort((a, b) => a - b);
  console.log(
    `synchronisation pass, ${SONGS} songs (${rows} rows in 13 selects), ${PASS_RUNS} runs: median ${ms(percentile(times, 50))}, fastest ${ms(times[0])}, slowest ${ms(times[times.length - 1])}`,
  );
}

async function mixedWorkload(users: TestUser[], orgId: string, playlistId: string) {
  const since = new Date(Date.now() - 60_000).toISOString();
  const kinds: [string, (u: TestUser, i: number) => PromiseLike<{ error: unknown }>][] = [
    [
      "select songs page",
      (u, i) =>
        u.client.from("songs").select("id, title, artist, updated_at").eq("org_id", orgId).order("title").limit(50),
    ],
    [
      "select changed songs",
      (u) => u.client.from("songs").select("id, updated_at").eq("org_id", orgId).gte("updated_at", since),
    ],
    [
      "select organization",
      (u) => u.client.from("organizations").select("id, name, owner_id").eq("id", orgId).single(),
    ],
    ["rpc server_now", (u) => u.client.rpc("server_now")],
    [
      "rpc update_playlist",
      (u, i) =>
        u.client.rpc("update_playlist", {
          p_id: playlistId,
          p_name: `Culto ${i}`,
          p_scheduled_at: null,
          p_scheduled_end: null,
        }),
    ],
  ];
  const latencies = new Map<string, number[]>(kinds.map(([k]) => [k, []]));
  let failures = 0;
  const start = performance.now();
  await Promise.all(
    users.map(async (u, c) => {
      for (let i = 0; i < REQUESTS; i++) {
        const [name, run] = kinds[(i + c) % kinds.length];
        const t = performance.now();
        const { error } = await run(u, i);
        latencies.get(name)!.push(performance.now() - t);
        if (error) failures++;
      }
    }),
  );
  const seconds = (performance.now() - start) / 1000;
  const all = [...latencies.values()].flat().sort((a, b) => a - b);
  console.log(
    `mixed workload: ${CLIENTS} clients x ${REQUESTS} requests = ${all.length} in ${seconds.toFixed(2)} s: ${(all.length / seconds).toFixed(0)} requests/s, p50 ${ms(percentile(all, 50))}, p99 ${ms(percentile(all, 99))}, ${failures} failed`,
  );
  for (const [name, values] of latencies) {
    values.sort((a, b) => a - b);
    console.log(
      `  ${name.padEnd(22)} p50 ${ms(percentile(values, 50)).padStart(9)}  p99 ${ms(percentile(values, 99)).padStart(9)}`,
    );
  }
}

/** Latencies of `read`, one after another, `n` times. */
async function timeReads(read: () => PromiseLike<{ error: unknown }>, n: number): Promise<number[]> {
  const times: number[] = [];
  for (let i = 0; i < n; i++) {
    const t = performance.now();
    const { error } = await read();
    if (error) throw new Error(`read failed: ${JSON.stringify(error)}`);
    times.push(performance.now() - t);
  }
  return times.sort((a, b) => a - b);
}

/**
 * One user sends HOG_READS large selects at once, again and again; another user's
 * small read is timed meanwhile, next to the same read on an idle stand-in.
 */
async function poolHog(hog: TestUser, orgId: string) {
  const other = await newUser("Outra");
  const otherOrg = await newOrg(other);
  const small = () => other.client.from("organizations").select("id, name").eq("id", otherOrg).single();
  const idle = await timeReads(small, 20);
  let stop = false;
  let bytes = 0;
  // The large answers are taken as bytes, so the figures are the stand-in's, not this script's JSON parsing.
  const url = `${BACKEND_URL}/rest/v1/songs?select=*&org_id=eq.${orgId}&limit=${SONGS}`;
  const headers = { apikey: ANON_KEY, Authorization: `Bearer ${hog.session.access_token}` };
  let failed = 0;
  const burst = async () => {
    while (!stop) {
      try {
        const res = await fetch(url, { headers });
        const body = await res.arrayBuffer();
        if (res.ok) bytes = body.byteLength;
        else failed++;
      } catch {
        failed++;
      }
    }
  };
  const hogs = Array.from({ length: HOG_READS }, burst);
  // Let the large reads reach the gateway before the small reads are timed.
  while (bytes === 0) await new Promise((r) => setTimeout(r, 50));
  const busy = await timeReads(small, 20);
  stop = true;
  await Promise.all(hogs);
  const median = (v: number[]) => percentile(v, 50);
  console.log(
    `another user's read while one user runs ${HOG_READS} reads of ${(bytes / 1e6).toFixed(1)} MB at once (${failed} of those failed): median ${ms(median(busy))}, slowest ${ms(busy[busy.length - 1])}; idle median ${ms(median(idle))}, slowest ${ms(idle[idle.length - 1])}; ratio of medians ${(median(busy) / median(idle)).toFixed(1)}`,
  );
}

const owner = await newUser("Olga");
const orgId = await newOrg(owner);
const members = await Promise.all(Array.from({ length: CLIENTS - 1 }, (_, i) => newUser(`Membro ${i}`)));
for (const m of members) await join(owner, m, orgId);
await seed(owner, orgId);
await admin.query("ANALYZE");
const playlist = await owner.client.rpc("create_playlist", {
  p_org_id: orgId,
  p_name: "Carga",
  p_scheduled_at: null,
  p_scheduled_end: null,
});
await timePass(members[0]?.client ?? owner.client, orgId);
await mixedWorkload([owner, ...members], orgId, playlist.data.id);
await poolHog(owner, orgId);
await admin.end();
