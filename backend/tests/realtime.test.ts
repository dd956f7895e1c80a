// The realtime change feed: the channel the front end opens, delivery to
// those who may read a row, and the protocol's heartbeats and token pushes.
import assert from "node:assert/strict";
import type { RealtimeChannel, RealtimePostgresChangesPayload, SupabaseClient } from "@supabase/supabase-js";
import { after, before, describe, test } from "node:test";
import WebSocket from "ws";
import type { AddressInfo } from "node:net";
import { DEFAULT_JWT_SECRET, loadConfig } from "../gateway/src/config.js";
import { startGateway, type Gateway } from "../gateway/src/server.js";
import { signJwt } from "../gateway/src/jwt.js";
import { readFile } from "node:fs/promises";
import {
  admin,
  ANON_KEY,
  BACKEND_URL,
  GATEWAY_LOG,
  newOrg,
  newSong,
  newUser,
  parties,
  SIGNED_ANON_KEY,
  joinChannel,
  open,
  unique,
  type RealtimeSocket,
  type TestUser,
} from "./support.js";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

type Change = RealtimePostgresChangesPayload<Record<string, any>>;

const REALTIME_TABLES: [string, boolean][] = [
  ["songs", true],
  ["playlists", true],
  ["groups", true],
  ["organization_members", true],
  ["roles", true],
  ["org_invite_codes", true],
  ["organizations", false],
  ["playlist_songs", false],
  ["song_groups", false],
  ["role_permissions", false],
  ["user_role_assignments", false],
];

/** Collects the changes a channel receives and lets a test wait for one. */
class Inbox {
  readonly changes: Change[] = [];
  private waiters: { match: (c: Change) => boolean; resolve: (c: Change) => void }[] = [];

  push(c: Change): void {
    this.changes.push(c);
    this.waiters = this.waiters.filter((w) => !(w.match(c) && (w.resolve(c), true)));
  }

  next(match: (c: Change) => boolean): Promise<Change> {
    const seen = this.changes.find(match);
    return seen ? Promise.resolve(seen) : new Promise((resolve) => this.waiters.push({ match, resolve }));
  }
}

/** Opens the organisation channel as the front end does: eleven bindings in order. */
function subscribeOrg(client: SupabaseClient, orgId: string, inbox: Inbox): Promise<RealtimeChannel> {
  let channel = client.channel(`org-data:${orgId}`);
  for (const [table, filtered] of REALTIME_TABLES) {
    channel = channel.on(
      "postgres_changes" as never,
      { event: "*", schema: "public", table, ...(filtered ? { filter: `org_id=eq.${orgId}` } : {}) },
      (p: Change) => inbox.push(p),
    );
  }
  return new Promise((resolve, reject) => {
    channel.subscribe((status, err) => {
      if (status === "SUBSCRIBED") resolve(channel);
      else if (status === "CHANNEL_ERROR" || status === "TIMED_OUT") reject(err ?? new Error(status));
    });
  });
}

after(() => admin.end());

const byTitle = (title: string) => (c: Change) => c.table === "songs" && (c.new as any)?.title === title;

describe("the organisation channel", () => {
  let owner: TestUser;
  let member: TestUser;
  let outsider: TestUser;
  let orgA: string;
  let orgB: string;
  const memberInbox = new Inbox();
  const outsiderInbox = new Inbox();

  before(async () => {
    ({ owner, member, outsider, orgId: orgA, otherOrg: orgB } = await parties());
    await subscribeOrg(member.client, orgA, memberInbox);
    // Someone of another organisation asks for organisation A's changes.
    await subscribeOrg(outsider.client, orgA, outsiderInbox);
  });

  after(() => Promise.all([member.client.removeAllChannels(), outsider.client.removeAllChannels()]));

  test("delivers inserts, updates and deletes of the organisation with the row", async () => {
    const id = await newSong(owner, orgA, "Realtime Alfa");
    const inserted = await memberInbox.next(byTitle("Realtime Alfa"));
    assert.equal(inserted.eventType, "INSERT");
    assert.equal(inserted.schema, "public");
    assert.equal((inserted.new as any).id, id);
    assert.equal((inserted.new as any).org_id, orgA);

    await owner.client.from("songs").update({ duration_seconds: 200 }).eq("id", id);
    const updated = await memberInbox.next((c) => c.eventType === "UPDATE" && (c.new as any).id === id);
    assert.equal((updated.new as any).duration_seconds, 200);
    assert.equal((updated.old as any).id, id);

    const deleted = await owner.client.rpc("delete_song", { p_song_id: id });
    assert.equal(deleted.data.ok, true);
    const gone = await memberInbox.next(
      (c) => c.eventType === "DELETE" && c.table === "songs" && (c.old as any).id === id,
    );
    assert.deepEqual(gone.old, { id, org_id: orgA }, "old values go out as the key only");
  });

  test("a subscriber who may not read the rows gets none of them, filtered or not", async () => {
    const service = await owner.client.rpc("create_playlist", {
      p_org_id: orgA,
      p_name: "Culto A",
      p_scheduled_at: null,
      p_scheduled_end: null,
    });
    const song = await newSong(owner, orgA, "Hidden From Otto");
    await owner.client.rpc("add_song_to_playlist", {
      p_playlist_id: service.data.id,
      p_song_id: song,
      p_section_id: "s1",
    });
    await memberInbox.next((c) => c.table === "playlist_songs" && (c.new as any).song_id === song);
    // A change the outsider may see, committed last: when it arrives, every earlier one has been handled.
    await outsider.client.from("organizations").update({ city: "Recife" }).eq("id", orgB);
    await outsiderInbox.next((c) => c.table === "organizations" && (c.new as any).id === orgB);
    const leaked = outsiderInbox.changes.filter((c) => c.table !== "organizations" || (c.new as any).id !== orgB);
    assert.deepEqual(leaked, []);
  });

  test("changes of another organisation do not reach the members of this one", async () => {
    const otherSong = await newSong(outsider, orgB, "Only In B");
    const group = await outsider.client.from("groups").insert({ org_id: orgB, name: "Coral B" }).select("id").single();
    await outsider.client.from("song_groups").insert({ song_id: otherSong, group_id: group.data!.id });
    await newSong(owner, orgA, "Sentinel A");
    await memberInbox.next(byTitle("Sentinel A"));
    const fromB = memberInbox.changes.filter(
      (c) => (c.new as any)?.org_id === orgB || (c.new as any)?.song_id === otherSong || (c.new as any)?.id === orgB,
    );
    assert.deepEqual(fromB, []);
  });

  test("a refreshed access token pushed on the channel keeps the deliveries going", async () => {
    const refreshed = await member.client.auth.refreshSession();
    assert.equal(refreshed.error, null);
    await member.client.realtime.setAuth(refreshed.data.session!.access_token);
    await newSong(owner, orgA, "After Refresh");
    await memberInbox.next(byTitle("After Refresh"));
  });
});

describe("joining", () => {
  test("bindings the backend cannot serve are refused at join", async () => {
    const user = await newUser();
    const orgId = await newOrg(user);
    const bad = [
      { event: "*", schema: "public", table: "no_such_table" },
      { event: "*", schema: "auth", table: "users" },
      { event: "*", schema: "public", table: "songs", filter: "org_id=like.x" },
      { event: "*", schema: "public", table: "songs", filter: "secret=eq.1" },
      { event: "TRUNCATE", schema: "public", table: "songs" },
    ];
    for (const binding of bad) {
      const channel = user.client
        .channel(`org-data:${orgId}:${binding.table}`)
        .on("postgres_changes" as never, binding, () => undefined);
      const status = await new Promise<string>((resolve) => channel.subscribe((s) => resolve(s)));
      assert.equal(status, "CHANNEL_ERROR", JSON.stringify(binding));
      await user.client.removeChannel(channel);
    }
    await user.client.removeAllChannels();
  });
});

describe("the websocket protocol", () => {
  const url = (vsn: string, key = ANON_KEY) =>
    `${BACKEND_URL.replace("http", "ws")}/realtime/v1/websocket?apikey=${key}&vsn=${vsn}`;

  test("heartbeats are answered in both message forms", async () => {
    const v2 = await open(url("2.0.0"));
    v2.ws.send(JSON.stringify([null, "7", "phoenix", "heartbeat", {}]));
    assert.deepEqual(await v2.next(), [null, "7", "phoenix", "phx_reply", { status: "ok", response: {} }]);
    v2.ws.close();
    const v1 = await open(url("1.0.0"));
    v1.ws.send(JSON.stringify({ topic: "phoenix", event: "heartbeat", payload: {}, ref: "8", join_ref: null }));
    assert.deepEqual(await v1.next(), {
      topic: "phoenix",
      event: "phx_reply",
      payload: { status: "ok", response: {} },
      ref: "8",
      join_ref: null,
    });
    v1.ws.close();
  });

  test("the join reply echoes the bindings with ids; a bad token pushed later closes the channel", async () => {
    const user = await newUser();
    const orgId = await newOrg(user);
    const c = await open(url("2.0.0"));
    const topic = `realtime:org-data:${orgId}`;
    const bindings = [
      { event: "*", schema: "public", table: "songs", filter: `org_id=eq.${orgId}` },
      { event: "*", schema: "public", table: "organizations" },
    ];
    c.ws.send(
      JSON.stringify([
        "1",
        "1",
        topic,
        "phx_join",
        { config: { postgres_changes: bindings }, access_token: user.session.access_token },
      ]),
    );
    const [, ref, , event, payload] = await c.next();
    assert.deepEqual([ref, event, payload.status], ["1", "phx_reply", "ok"]);
    assert.deepEqual(
      payload.response.postgres_changes.map(({ id, ...rest }: any) => rest),
      bindings,
    );
    assert.ok(payload.response.postgres_changes.every((b: any) => Number.isInteger(b.id)));
    assert.equal((await c.next())[3], "system");
    c.ws.send(JSON.stringify(["1", "2", topic, "access_token", { access_token: "not.a.token" }]));
    const events = [(await c.next())[3], (await c.next())[3]];
    assert.deepEqual(events, ["system", "phx_close"]);
    c.ws.close();
  });

  test("a channel whose token runs out is closed at the next change instead of delivering it", async () => {
    const user = await newUser();
    const orgId = await newOrg(user);
    const claims = JSON.parse(Buffer.from(user.session.access_token.split(".")[1], "base64url").toString());
    const exp = Math.floor(Date.now() / 1000) + 2;
    const shortLived = signJwt({ ...claims, exp }, process.env.HYM_JWT_SECRET ?? DEFAULT_JWT_SECRET);
    const c = await open(url("2.0.0"));
    const topic = `realtime:org-data:${orgId}`;
    c.ws.send(
      JSON.stringify([
        "1",
        "1",
        topic,
        "phx_join",
        {
          config: {
            postgres_changes: [{ event: "*", schema: "public", table: "songs", filter: `org_id=eq.${orgId}` }],
          },
          access_token: shortLived,
        },
      ]),
    );
    assert.equal((await c.next())[4].status, "ok");
    await c.next(); // "Subscribed to PostgreSQL"
    while (Date.now() / 1000 <= exp) await new Promise((r) => setTimeout(r, 100));
    await newSong(user, orgId, "After Expiry");
    const [system, close] = [await c.next(), await c.next()];
    assert.deepEqual([system[3], system[4].message, close[3]], ["system", "Token has expired", "phx_close"]);
    c.ws.close();
  });

  test("a connection without a valid API key is refused; the publishable and the signed anon key are both taken", async () => {
    await assert.rejects(open(url("2.0.0", "forged")));
    await assert.rejects(
      open(url("2.0.0", `sb_publishable_${"x".repeat(31)}`)),
      "a key of the right form that is not ours",
    );
    for (const key of [ANON_KEY, SIGNED_ANON_KEY]) (await open(url("2.0.0", key))).ws.close();
  });

  test("an anonymous channel sees no rows, and its failed checks are logged once, not once per change", async () => {
    const user = await newUser();
    const orgId = await newOrg(user);
    const c = await open(url("2.0.0"));
    const songs = { event: "*", schema: "public", table: "songs", filter: `org_id=eq.${orgId}` };
    const anonTopic = `realtime:${unique("anon-probe")}`;
    c.ws.send(JSON.stringify(["1", "1", anonTopic, "phx_join", { config: { postgres_changes: [songs] } }]));
    assert.equal((await c.next())[4].status, "ok");
    await c.next(); // "Subscribed to PostgreSQL"
    const userTopic = `realtime:org-data:${orgId}`;
    c.ws.send(
      JSON.stringify([
        "2",
        "2",
        userTopic,
        "phx_join",
        { config: { postgres_changes: [songs] }, access_token: user.session.access_token },
      ]),
    );
    assert.equal((await c.next())[4].status, "ok");
    await c.next();
    for (const title of ["Anon 1", "Anon 2", "Anon 3", "Sentinel"]) await newSong(user, orgId, title);
    // Changes are handled one after another: when the last reaches the user, the anonymous checks of the others are done.
    const seen: any[] = [];
    while (!seen.some((m) => m[4]?.data?.record?.title === "Sentinel")) seen.push(await c.next());
    assert.deepEqual(
      seen.filter((m) => m[2] === anonTopic),
      [],
      "nothing reaches the anonymous channel",
    );
    const log = await readFile(GATEWAY_LOG, "utf8");
    assert.equal(
      log.split("\n").filter((line) => line.includes(JSON.stringify(anonTopic))).length,
      1,
      "one line for the channel",
    );
    c.ws.close();
  });
});

describe("bounds of the fan-out", () => {
  let gateway: Gateway;
  let wsBase: string;
  const limits = { socketsPerClient: 3, channelsPerSocket: 60, bindingsPerChannel: 2 };

  before(async () => {
    gateway = await startGateway({ ...loadConfig(), port: 0, realtime: limits });
    wsBase = `ws://127.0.0.1:${(gateway.server.address() as AddressInfo).port}/realtime/v1/websocket?vsn=2.0.0&apikey=${ANON_KEY}`;
  });
  after(() => gateway?.close());

  const songs = (orgId: string) => ({ event: "*", schema: "public", table: "songs", filter: `org_id=eq.${orgId}` });
  test("sockets per client, channels per socket and bindings per channel are bounded", async () => {
    const user = await newUser();
    const orgId = await newOrg(user);
    const sockets = [await open(wsBase), await open(wsBase), await open(wsBase)];
    await assert.rejects(open(wsBase), /429/, "a socket past the bound is refused");
    sockets.pop()!.ws.close();
    // Its place is free once the gateway has seen it close.
    let again: RealtimeSocket | undefined;
    for (let i = 0; i < 200 && !again; i++) again = await open(wsBase).catch(() => sleep(25).then(() => undefined));
    assert.ok(again, "a closed socket frees its place");
    sockets.push(again);

    const [c] = sockets;
    const topic = (i: number) => `realtime:bounds-${i}`;
    for (let i = 0; i < limits.channelsPerSocket; i++) {
      assert.equal((await joinChannel(c, topic(i), [songs(orgId)], user.session.access_token)).status, "ok");
    }
    const over = await joinChannel(c, topic(limits.channelsPerSocket), [songs(orgId)]);
    assert.deepEqual(over, { status: "error", response: { reason: "at most 60 channels per connection" } });
    assert.equal(
      (await joinChannel(c, topic(0), [songs(orgId)])).status,
      "ok",
      "joining a joined topic again is no new channel",
    );
    const wide = await joinChannel(sockets[1], "realtime:wide", [songs(orgId), songs(orgId), songs(orgId)]);
    assert.deepEqual(wide, { status: "error", response: { reason: "at most 2 bindings per channel" } });
    for (const s of sockets) s.ws.close();
  });

  test("a change is checked once per subscriber, however many channels that subscriber holds", async () => {
    const [user, stranger] = await Promise.all([newUser("Olga"), newUser("Otto")]);
    const orgId = await newOrg(user);
    const c = await open(wsBase);
    const channels = 20;
    // The same subscriber on many channels, anonymous ones, and a signed-in stranger to the organisation.
    for (let i = 0; i < channels; i++) {
      assert.equal(
        (await joinChannel(c, `realtime:user-${i}`, [songs(orgId)], user.session.access_token)).status,
        "ok",
      );
      assert.equal((await joinChannel(c, `realtime:anon-${i}`, [songs(orgId)])).status, "ok");
      assert.equal(
        (await joinChannel(c, `realtime:stranger-${i}`, [songs(orgId)], stranger.session.access_token)).status,
        "ok",
      );
    }
    // Every pooled connection the delivery takes is counted; its change feed listens on a client of its own.
    const pool = gateway.db as unknown as { connect: (...a: unknown[]) => unknown };
    const connect = pool.connect.bind(pool);
    let taken = 0;
    pool.connect = (...a: unknown[]) => (taken++, connect(...a));
    try {
      await newSong(user, orgId, "Uma vez");
      const reached = new Set<string>();
      while (reached.size < channels) {
        const m = await c.next();
        if (m[3] === "postgres_changes") {
          assert.match(m[2], /^realtime:user-/, "only the subscriber's own channels get the row");
          assert.equal(m[4].data.record.title, "Uma vez");
          reached.add(m[2]);
        }
      }
      // One membership query for the organisation, one check for the anonymous role, one for the member.
      assert.ok(taken <= 3, `${taken} database turns for one change on ${3 * channels} channels`);
    } finally {
      pool.connect = connect;
      c.ws.close();
    }
  });
});
