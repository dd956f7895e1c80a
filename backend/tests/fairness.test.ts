// One caller cannot hold the database: its statements beyond a few wait in a
// queue of their own while another caller's read is served.
import assert from "node:assert/strict";
import type { AddressInfo } from "node:net";
import { after, before, describe, test } from "node:test";
import { loadConfig } from "../gateway/src/config.js";
import { startGateway, type Gateway } from "../gateway/src/server.js";
import { admin, ANON_KEY, join, joinChannel, newOrg, newSong, newUser, open, type TestUser } from "./support.js";

const LOCK = 72_311;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

let gateway: Gateway;
let base: string;

before(async () => {
  // A procedure that waits for a lock the test holds, as a long statement would run.
  await admin.query(`
    CREATE OR REPLACE FUNCTION public.contract_probe_wait_for_lock() RETURNS integer
      LANGUAGE sql AS 'SELECT 1 FROM (SELECT pg_advisory_xact_lock_shared(${LOCK})) _l';
    GRANT EXECUTE ON FUNCTION public.contract_probe_wait_for_lock() TO authenticated`);
  gateway = await startGateway({
    ...loadConfig(),
    port: 0,
    callerStatements: { inFlight: 2, waiting: 3 },
    statementTimeoutMs: { anon: 600_000, authenticated: 600_000 },
  });
  base = `http://127.0.0.1:${(gateway.server.address() as AddressInfo).port}`;
});

after(async () => {
  await gateway?.close();
  await admin.end();
});

const call = (user: TestUser, path: string, init: RequestInit = {}) =>
  fetch(`${base}${path}`, {
    ...init,
    headers: {
      apikey: ANON_KEY,
      Authorization: `Bearer ${user.session.access_token}`,
      "Content-Type": "application/json",
    },
  });

const waitingForLock = async () =>
  (
    await admin.query(
      `SELECT count(*)::int AS n FROM pg_stat_activity
        WHERE wait_event_type = 'Lock' AND query LIKE '%contract_probe_wait_for_lock%' AND pid <> pg_backend_pid()`,
    )
  ).rows[0].n as number;

/**
 * Holds the lock and has `busy` send `count` statements that wait for it, until two of them
 * run; `release` lets them all go and answers their responses.
 */
async function flood(busy: TestUser, count: number) {
  const holder = await admin.connect();
  await holder.query("SELECT pg_advisory_lock($1)", [LOCK]);
  const calls = Array.from({ length: count }, () =>
    call(busy, "/rest/v1/rpc/contract_probe_wait_for_lock", { method: "POST", body: "{}" }),
  );
  let held = true;
  const release = async () => {
    if (held) {
      held = false;
      await holder.query("SELECT pg_advisory_unlock_all()");
      holder.release();
    }
    return Promise.all(calls);
  };
  for (let i = 0; i < 200 && (await waitingForLock()) < 2; i++) await sleep(50);
  if ((await waitingForLock()) !== 2) {
    await release();
    assert.fail("two of the caller's statements should run");
  }
  return { release };
}

describe("statements in flight per caller", () => {
  test("a caller's statements beyond its bound queue, another caller is served meanwhile, the queue then drains", async () => {
    const [busy, other] = await Promise.all([newUser("Bruno"), newUser("Olga")]);
    const orgId = await newOrg(other);
    // Two run and three wait; the sixth, whichever arrives last, is refused.
    const busyCalls = await flood(busy, 6);
    try {
      const read = await call(other, `/rest/v1/organizations?select=id&id=eq.${orgId}`);
      assert.equal(read.status, 200, "another caller's read is served while the first one waits");
      assert.deepEqual(await read.json(), [{ id: orgId }]);
      assert.equal(await waitingForLock(), 2, "the rest of the first caller's statements are still queued");
    } finally {
      const answers = await busyCalls.release();
      const refused = answers.filter((r) => r.status === 429);
      assert.equal(refused.length, 1, "past its queue the caller is refused");
      assert.equal((await refused[0].json()).code, "53300");
      assert.deepEqual(
        answers.filter((r) => r !== refused[0]).map((r) => r.status),
        [200, 200, 200, 200, 200],
        "every queued statement runs in the end",
      );
    }
  });
});

describe("realtime under a caller's full queue", () => {
  // Bounded so that deliveries held up behind the queue fail the test rather than hang it.
  test(
    "changes still reach every subscriber while one of them has its statements queued",
    { timeout: 120_000 },
    async () => {
      const [busy, other] = await Promise.all([newUser("Bruno"), newUser("Olga")]);
      const orgId = await newOrg(other);
      await join(other, busy, orgId);
      const port = new URL(base).port;
      const c = await open(`ws://127.0.0.1:${port}/realtime/v1/websocket?vsn=2.0.0&apikey=${ANON_KEY}`);
      const songs = { event: "INSERT", schema: "public", table: "songs", filter: `org_id=eq.${orgId}` };
      // Both members are subscribers, so the change needs a check of each.
      assert.equal((await joinChannel(c, "realtime:busy", [songs], busy.session.access_token)).status, "ok");
      assert.equal((await joinChannel(c, "realtime:other", [songs], other.session.access_token)).status, "ok");
      const busyCalls = await flood(busy, 5);
      try {
        await newSong(other, orgId, "Durante a fila");
        const reached = new Set<string>();
        while (reached.size < 2) {
          const m = await c.next();
          if (m[3] === "postgres_changes" && m[4].data.record.title === "Durante a fila") reached.add(m[2]);
        }
        assert.equal(await waitingForLock(), 2, "the busy caller's statements are still held");
      } finally {
        const answers = await busyCalls.release();
        assert.deepEqual(
          answers.map((r) => r.status),
          [200, 200, 200, 200, 200],
        );
        c.ws.close();
      }
    },
  );
});
