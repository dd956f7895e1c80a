// No request can hold the database: statements of the client roles run under a
// time-out, a request whose client went away is cancelled, select lists are
// bounded, answers are capped like the hosted service's, and written texts have limits.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { after, before, describe, test } from "node:test";
import type { AddressInfo } from "node:net";
import { loadConfig } from "../gateway/src/config.js";
import { startGateway } from "../gateway/src/server.js";
import { admin, ANON_KEY, newClient, newOrg, newUser, raw, type TestUser } from "./support.js";

const data = process.env.HYM_BACKEND_DATA ?? new URL("../.data", import.meta.url).pathname;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

after(() => admin.end());

let owner: TestUser;
let orgId: string;

before(async () => {
  owner = await newUser("Olga");
  orgId = await newOrg(owner);
  // Procedures that take as long as they are told, and views whose rows take a minute, as slow statements would.
  await admin.query(`
    CREATE OR REPLACE FUNCTION public.contract_probe_sleep(p_seconds double precision) RETURNS integer
      LANGUAGE sql AS 'SELECT 1 FROM pg_sleep(p_seconds)';
    CREATE OR REPLACE FUNCTION public.contract_probe_sleep_until_cancelled(p_seconds double precision) RETURNS integer
      LANGUAGE sql AS 'SELECT 1 FROM pg_sleep(p_seconds)';
    GRANT EXECUTE ON FUNCTION public.contract_probe_sleep(double precision), public.contract_probe_sleep_until_cancelled(double precision)
      TO anon, authenticated;
    CREATE OR REPLACE VIEW public.contract_probe_slow AS SELECT 1 AS n FROM pg_sleep(60);
    CREATE OR REPLACE VIEW public.contract_probe_slow_until_cancelled AS SELECT 1 AS n FROM pg_sleep(120);
    GRANT SELECT ON public.contract_probe_slow, public.contract_probe_slow_until_cancelled TO anon, authenticated`);
  // The gateway reads the catalogue again at most once a second; wait until it knows them all.
  for (const name of ["contract_probe_sleep", "contract_probe_sleep_until_cancelled"]) {
    while ((await newClient().rpc(name, { p_seconds: 0 })).error?.code === "PGRST202") await sleep(200);
  }
  for (const name of ["contract_probe_slow", "contract_probe_slow_until_cancelled"]) {
    while ((await newClient().from(name).select("n").limit(0)).error?.code === "PGRST205") await sleep(200);
  }
});

describe("time", () => {
  // Slow work as a procedure (in a transaction) and as a select (its statement in one batch with the caller's settings).
  const json = { "Content-Type": "application/json" };
  const kinds = [
    {
      kind: "a procedure",
      timedOut: () => newClient().rpc("contract_probe_sleep", { p_seconds: 60 }),
      untilCancelled: "contract_probe_sleep_until_cancelled",
      start: (signal: AbortSignal) =>
        raw("/rest/v1/rpc/contract_probe_sleep_until_cancelled", {
          method: "POST",
          token: owner.session.access_token,
          signal,
          headers: json,
          body: JSON.stringify({ p_seconds: 120 }),
        }),
    },
    {
      kind: "a select",
      timedOut: () => newClient().from("contract_probe_slow").select("n"),
      untilCancelled: "contract_probe_slow_until_cancelled",
      start: (signal: AbortSignal) =>
        raw("/rest/v1/contract_probe_slow_until_cancelled?select=n", { token: owner.session.access_token, signal }),
    },
  ];

  for (const { kind, timedOut, untilCancelled, start } of kinds) {
    test(`${kind} of a client role ends at its time-out`, async () => {
      const { data, error } = await timedOut();
      assert.equal(data, null);
      assert.equal(error?.code, "57014");
      assert.match(error?.message ?? "", /statement timeout/);
    });

    test(`${kind} whose client goes away is cancelled in the database`, async () => {
      const running = () =>
        admin.query(
          "SELECT pid FROM pg_stat_activity WHERE state = 'active' AND query LIKE '%' || $1 || '%' AND pid <> pg_backend_pid()",
          [untilCancelled],
        );
      const gone = new AbortController();
      const call = start(gone.signal).catch(() => undefined);
      for (let i = 0; i < 100 && (await running()).rowCount === 0; i++) await sleep(50);
      assert.equal((await running()).rowCount, 1, "the statement runs");
      gone.abort();
      await call;
      for (let i = 0; i < 400 && (await running()).rowCount !== 0; i++) await sleep(50);
      assert.equal((await running()).rowCount, 0, "the statement ended");
      // Ended by the cancel, not by the time-out.
      const log = await readFile(`${data}/pg/postgres.log`, "utf8");
      const lines = log.split("\n");
      const ended = lines.findIndex(
        (line, i) => /canceling statement due to user request/.test(line) && lines[i + 1]?.includes(untilCancelled),
      );
      assert.ok(ended >= 0, "the database log shows the cancel of the statement");
    });
  }
});

describe("select lists", () => {
  const nested = (depth: number) => "id," + "songs(id,".repeat(depth) + "id" + ")".repeat(depth);
  const cases: [string, string, string][] = [
    ["embeddings nested too deep", `/rest/v1/organizations?select=${nested(9)}`, "PGRST100"],
    ["thousands of open parentheses", `/rest/v1/songs?select=${"a(".repeat(5000)}`, "PGRST100"],
    ["a select list too wide", `/rest/v1/songs?select=${Array(201).fill("id").join(",")}`, "PGRST100"],
    ["more columns than the database returns", `/rest/v1/songs?select=${Array(150).fill("*").join(",")}`, "54011"],
  ];
  for (const [name, path, code] of cases) {
    test(`${name} is refused with a 400`, async () => {
      const res = await raw(path, { token: owner.session.access_token });
      const body = await res.json();
      assert.equal(res.status, 400, JSON.stringify(body));
      assert.equal(body.code, code);
      assert.equal(typeof body.message, "string");
    });
  }

  test("a select list within the limits is served", async () => {
    const res = await raw(
      `/rest/v1/organizations?select=${encodeURIComponent("id,songs(id,organizations(id))")}&id=eq.${orgId}`,
      { token: owner.session.access_token },
    );
    assert.equal(res.status, 200);
    assert.deepEqual(await res.json(), [{ id: orgId, songs: [] }]);
  });
});

/** A new organisation of the owner's holding `count` songs, written by the superuser at once. */
async function orgWithSongs(count: number): Promise<string> {
  const id = await newOrg(owner);
  await admin.query(
    `INSERT INTO public.songs (org_id, youtube_url, title, artist, added_by)
     SELECT $1, 'https://youtu.be/many' || i, 'Canção ' || i, 'A', $2 FROM generate_series(1, $3) i`,
    [id, owner.user.id, count],
  );
  return id;
}

describe("embeddings", () => {
  // 101 songs: a two-level embedding of them fans out to 101 x 101 rows, past the default budget of 10,000.
  let wideOrg: string;

  before(async () => {
    wideOrg = await orgWithSongs(101);
  });

  const select = (path: string) => raw(path, { token: owner.session.access_token });

  test("an embedding that fans out past the budget is refused, not cut short", async () => {
    const cases: [string, string][] = [
      ["songs, their organisation and its songs", `/rest/v1/songs?select=id,organizations(id,songs(id))&org_id=eq.`],
      [
        "the same with the client's own limit",
        `/rest/v1/songs?select=id,organizations(id,songs(id))&limit=500&org_id=eq.`,
      ],
    ];
    for (const [what, path] of cases) {
      const res = await select(path + wideOrg);
      const body = await res.json();
      assert.equal(res.status, 400, `${what}: ${JSON.stringify(body).slice(0, 200)}`);
      assert.equal(body.code, "54000");
      assert.match(body.message, /fan out to more than 10000 rows/);
    }
  });

  test("embeddings within the budget answer every row", async () => {
    const one = await select(`/rest/v1/organizations?select=id,songs(id)&id=eq.${wideOrg}`);
    assert.equal(one.status, 200);
    assert.equal((await one.json())[0].songs.length, 101);
    const two = await select(`/rest/v1/songs?select=id,organizations(id,songs(id))&limit=9&org_id=eq.${wideOrg}`);
    assert.equal(two.status, 200, "9 x 101 rows are within the budget");
    assert.deepEqual(
      (await two.json()).map((s: any) => s.organizations.songs.length),
      Array(9).fill(101),
    );
  });
});

describe("answer size", () => {
  let bigOrg: string;

  before(async () => {
    bigOrg = await orgWithSongs(1005);
  });

  test("a select without a range answers at most 1,000 rows; a range is honoured", async () => {
    const songs = () => owner.client.from("songs").select("id").eq("org_id", bigOrg);
    const capped = await songs();
    assert.equal(capped.error, null);
    assert.equal(capped.data?.length, 1000);
    const ranged = await owner.client
      .from("songs")
      .select("id, title")
      .eq("org_id", bigOrg)
      .order("title")
      .range(0, 1004);
    assert.equal(ranged.data?.length, 1005);
    const titles = ranged.data!.map((s) => s.title);
    assert.deepEqual(
      titles,
      [...titles].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)),
      "rows stream out in their order",
    );
    const none = await songs().eq("title", "no such title");
    assert.deepEqual(none.data, []);
    const limited = await songs().limit(1002);
    assert.equal(limited.data?.length, 1002);
    const page = await songs().order("title").range(1000, 1999);
    assert.equal(page.data?.length, 5);
  });

  test("an answer carries the range it holds and its exact length", async () => {
    const base = `/rest/v1/songs?select=id,title&org_id=eq.${bigOrg}&order=title`;
    const cases: [string, string, string, number][] = [
      ["a page", `${base}&offset=1000&limit=10`, "GET", 5],
      ["the first page", `${base}&limit=3`, "GET", 3],
      ["nothing", `${base}&title=eq.none`, "GET", 0],
      ["a page asked with HEAD", `${base}&offset=1000&limit=10`, "HEAD", 5],
    ];
    for (const [name, path, method, rows] of cases) {
      const res = await raw(path, { method, token: owner.session.access_token });
      const body = Buffer.from(await res.arrayBuffer());
      const start = path.includes("offset=1000") ? 1000 : 0;
      assert.equal(res.status, 200, name);
      assert.equal(res.headers.get("content-range"), rows ? `${start}-${start + rows - 1}/*` : "*/*", name);
      if (method === "HEAD") continue;
      assert.equal(Number(res.headers.get("content-length")), body.length, name);
      assert.equal(JSON.parse(body.toString("utf8")).length, rows, name);
    }
  });

  test("an answer larger than the gateway holds is refused, and the gateway goes on serving", async () => {
    // A gateway of its own, holding at most 64 KiB per answer; 1,005 songs are several times that.
    const gateway = await startGateway({ ...loadConfig(), port: 0, maxAnswerBytes: 64 * 1024 });
    try {
      const url = `http://127.0.0.1:${(gateway.server.address() as AddressInfo).port}/rest/v1/songs?select=*&org_id=eq.${bigOrg}`;
      const headers = { apikey: ANON_KEY, Authorization: `Bearer ${owner.session.access_token}` };
      const big = await fetch(`${url}&limit=1005`, { headers });
      const error = await big.json();
      assert.equal(big.status, 400);
      assert.equal(error.code, "54000");
      const small = await fetch(`${url}&limit=2`, { headers });
      assert.equal(small.status, 200);
      assert.equal((await small.json()).length, 2);
    } finally {
      await gateway.close();
    }
  });
});

describe("written texts", () => {
  test("a text beyond its column's limit is refused with a clear error", async () => {
    const { error, status } = await owner.client.from("groups").insert({ org_id: orgId, name: "n".repeat(201) });
    assert.equal(status, 400);
    assert.equal(error?.code, "22001");
    assert.equal(error?.message, "name is longer than 200 characters");
    const rpc = await owner.client.rpc("create_playlist", {
      p_org_id: orgId,
      p_name: "p".repeat(201),
      p_scheduled_at: null,
      p_scheduled_end: null,
    });
    assert.equal(rpc.error?.code, "22001");
  });
});
