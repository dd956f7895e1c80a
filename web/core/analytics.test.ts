import type { Session } from "@supabase/supabase-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../test/fake-host";
import {
  ANALYTICS_QUEUE_MAX,
  enqueueAnalytics,
  flushAnalyticsQueue,
  trackEvent,
  type AnalyticsEvent,
} from "./analytics";
import { useAuthStore } from "./auth";
import { checkConnectivity, useConnectivityStore } from "./connectivity";
import { getDatabase, resetDatabaseForTests } from "./database";
import { fakeBackend as backend } from "./testing/fakeBackend";

vi.mock("../platform/http", () => ({ fetch: vi.fn(async () => new Response(null, { status: 200 })) }));
vi.mock("./supabase", async () => {
  const { fakeBackend } = await import("./testing/fakeBackend");
  return { supabase: fakeBackend.client() };
});

const signIn = (id: string) => useAuthStore.getState().setSession({ user: { id } } as Session);

function event(userId: string, n: number): AnalyticsEvent {
  return {
    org_id: "o1",
    user_id: userId,
    event_type: "song_played",
    song_id: `s${n}`,
    playlist_id: null,
    metadata: {},
    app_version: null,
    platform: null,
    occurred_at: new Date(Date.UTC(2026, 0, 1, 0, 0, n)).toISOString(),
  };
}

async function queued(): Promise<{ id: number; payload: string }[]> {
  return (await getDatabase()).select("SELECT id, payload FROM analytics_queue ORDER BY id");
}

async function queue(userId: string, count: number, from = 0) {
  for (let n = from; n < from + count; n++) await enqueueAnalytics(event(userId, n));
}

const sentSongs = () => backend.inserts.flatMap((insert) => insert.rows.map((row) => row.song_id));

beforeEach(() => {
  installFakeHost();
  resetDatabaseForTests();
  backend.reset();
  localStorage.clear();
  signIn("me");
});
afterEach(() => vi.restoreAllMocks());

describe("trackEvent", () => {
  it("records nothing while signed out", async () => {
    useAuthStore.getState().setSession(null);
    trackEvent("app_opened");
    await vi.waitFor(async () => expect(await queued()).toHaveLength(0));
  });

  it("queues the event with the current organisation, nulls for absent details and no version yet", async () => {
    localStorage.setItem("hymnarion_org_id", "o1");
    trackEvent("song_completed", { songId: "s1", metadata: { played_seconds: 30 } });
    trackEvent("app_opened");
    await vi.waitFor(async () => expect(await queued()).toHaveLength(2));
    const [completed, opened] = (await queued()).map((row) => JSON.parse(row.payload));
    expect(completed).toMatchObject({
      org_id: "o1",
      user_id: "me",
      event_type: "song_completed",
      song_id: "s1",
      playlist_id: null,
      metadata: { played_seconds: 30 },
      app_version: null,
    });
    expect(completed.occurred_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(opened).toMatchObject({ song_id: null, playlist_id: null, metadata: {} });
  });

  it("keeps only the newest events beyond the cap", async () => {
    const db = await getDatabase();
    await db.execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) INSERT INTO analytics_queue (payload) SELECT '{}' FROM n",
      [ANALYTICS_QUEUE_MAX],
    );
    await enqueueAnalytics(event("me", 1));
    const rows = await queued();
    expect(rows).toHaveLength(ANALYTICS_QUEUE_MAX);
    expect(rows[0].id).toBe(2);
    expect(JSON.parse(rows.at(-1)!.payload).song_id).toBe("s1");
  });
});

describe("flushAnalyticsQueue", () => {
  it("sends 250 events as 200 of the oldest and then the remaining 50, in queue order", async () => {
    await queue("me", 250);
    await flushAnalyticsQueue();
    expect(backend.inserts.map((insert) => insert.rows.length)).toEqual([200]);
    expect(await queued()).toHaveLength(50);
    await flushAnalyticsQueue();
    expect(backend.inserts.map((insert) => insert.rows.length)).toEqual([200, 50]);
    expect(sentSongs()).toEqual(Array.from({ length: 250 }, (_, n) => `s${n}`));
    expect(await queued()).toHaveLength(0);
  });

  it("drops another user's events and unreadable rows, and counts them in the console", async () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    await queue("someone-else", 2);
    await (await getDatabase()).execute("INSERT INTO analytics_queue (payload) VALUES ('not json')");
    await queue("me", 1, 10);
    await flushAnalyticsQueue();
    expect(log).toHaveBeenCalledWith("[analytics] descartados 3 evento(s) órfão(s) (user_id != atual)");
    expect(sentSongs()).toEqual(["s10"]);
    expect(await queued()).toHaveLength(0);
  });

  it("sends the batch once when called twice at once", async () => {
    await queue("me", 3);
    await Promise.all([flushAnalyticsQueue(), flushAnalyticsQueue()]);
    expect(backend.inserts).toHaveLength(1);
    expect(await queued()).toHaveLength(0);
  });

  it("leaves the queue alone while signed out", async () => {
    await queue("me", 2);
    useAuthStore.getState().setSession(null);
    await flushAnalyticsQueue();
    expect(backend.inserts).toHaveLength(0);
    expect(await queued()).toHaveLength(2);
  });

  it.each([
    ["keeps the rows when the backend cannot be reached", { message: "TypeError: Failed to fetch", code: "" }, 3],
    ["keeps the rows when the gateway fails", { message: "Bad gateway" }, 3],
    [
      "drops a batch that the database refuses, so newer events can follow",
      { message: "violates check", code: "23514" },
      0,
    ],
    [
      "keeps the rows when the database cancels the statement for its time limit",
      { message: "canceling statement due to statement timeout", code: "57014" },
      3,
    ],
  ])("%s", async (_, error, left) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await queue("me", 3);
    backend.failingInserts.set("analytics_events", error);
    await flushAnalyticsQueue();
    expect(console.error).toHaveBeenCalledWith("[analytics:flush-insert]", error);
    expect(await queued()).toHaveLength(left);
  });

  it("reports a failing local read and runs again afterwards", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const db = await getDatabase();
    vi.spyOn(db, "select").mockRejectedValueOnce("disk I/O error");
    await flushAnalyticsQueue();
    expect(errors).toHaveBeenCalledWith("[analytics:flush]", "disk I/O error");
    await queue("me", 1);
    await flushAnalyticsQueue();
    expect(backend.inserts).toHaveLength(1);
  });

  it("sends the queue when the connectivity check finds the backend again", async () => {
    await queue("me", 2);
    useConnectivityStore.setState({ online: false });
    await checkConnectivity();
    await vi.waitFor(async () => expect(await queued()).toHaveLength(0));
    expect(sentSongs()).toEqual(["s0", "s1"]);
  });

  it("splits a refused batch until only the refused events are dropped, sending the others in order", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await queue("me", 7);
    // Say, events of an organisation the user has left: the row rules refuse them.
    backend.refuseRow = (table, row) => table === "analytics_events" && (row.song_id === "s2" || row.song_id === "s5");
    await flushAnalyticsQueue();
    expect(sentSongs()).toEqual(["s0", "s1", "s3", "s4", "s6"]);
    expect(await queued()).toEqual([]);
    expect(vi.mocked(console.error).mock.calls.filter(([tag]) => tag === "[analytics:flush-insert]")).toHaveLength(1);
  });

  it("keeps the events not yet sent when the connection fails in the middle of a split", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await queue("me", 4);
    let inserts = 0;
    backend.refuseRow = (table, row) => {
      // The fifth insert, [s2, s3], gets no answer.
      if (row.song_id === "s2" && ++inserts === 2)
        backend.failingInserts.set("analytics_events", { message: "TypeError: Failed to fetch" });
      return table === "analytics_events" && row.song_id === "s0";
    };
    await flushAnalyticsQueue();
    // [s0..s3] refused, [s0, s1] refused, [s0] dropped, [s1] sent, then [s2, s3] finds no answer.
    expect(sentSongs()).toEqual(["s1"]);
    expect((await queued()).map((row) => JSON.parse(row.payload).song_id)).toEqual(["s2", "s3"]);
  });
});
