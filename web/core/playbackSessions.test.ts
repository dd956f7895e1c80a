import type { Session } from "@supabase/supabase-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../test/fake-host";
import { useAuthStore } from "./auth";
import { getDatabase, resetDatabaseForTests } from "./database";
import {
  endPlaybackSession,
  getSessionPlayedSeconds,
  recoverPlaybackSessions,
  startPlaybackSession,
  tickPlaybackSession,
} from "./playbackSessions";

vi.mock("./supabase", () => ({ supabase: {} }));

const START = Date.UTC(2026, 2, 1, 20, 0, 0);

async function sessionRows() {
  return (await getDatabase()).select<
    { id: number; song_id: string; playlist_id: string | null; played_seconds: number; last_tick_at: string }[]
  >("SELECT id, song_id, playlist_id, played_seconds, last_tick_at FROM playback_sessions ORDER BY id");
}
async function queuedEvents() {
  const rows = await (
    await getDatabase()
  ).select<{ payload: string }[]>("SELECT payload FROM analytics_queue ORDER BY id");
  return rows.map((row) => JSON.parse(row.payload));
}

beforeEach(async () => {
  installFakeHost();
  resetDatabaseForTests();
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(START);
  useAuthStore.getState().setSession({ user: { id: "me" } } as Session);
  await endPlaybackSession();
});
afterEach(() => vi.useRealTimers());

describe("playback-session records", () => {
  it("writes the furthest position about every 15 s while memory follows every update", async () => {
    await startPlaybackSession("song-1", "service-1");
    const written: number[] = [];
    for (let ms = 250; ms <= 40_000; ms += 250) {
      vi.setSystemTime(START + ms);
      await tickPlaybackSession(ms / 1000);
      expect(getSessionPlayedSeconds()).toBe(Math.round(ms / 1000));
      const [row] = await sessionRows();
      if (written.at(-1) !== row.played_seconds) written.push(row.played_seconds);
    }
    expect(written).toEqual([0, 15, 30]);
    expect((await sessionRows())[0]).toMatchObject({ song_id: "song-1", playlist_id: "service-1" });
  });

  it("counts a forward seek and ignores a backward one", async () => {
    await startPlaybackSession("song-1");
    await tickPlaybackSession(10);
    await tickPlaybackSession(100);
    expect(getSessionPlayedSeconds()).toBe(100);
    await tickPlaybackSession(20);
    await tickPlaybackSession(-3);
    expect(getSessionPlayedSeconds()).toBe(100);
  });

  it("answers 0 without an open session and deletes the row when the session ends", async () => {
    expect(getSessionPlayedSeconds()).toBe(0);
    await startPlaybackSession("song-1");
    await tickPlaybackSession(42);
    const ending = endPlaybackSession();
    expect(getSessionPlayedSeconds()).toBe(0);
    await ending;
    expect(await sessionRows()).toEqual([]);
  });

  it("ends the open session when the next one starts", async () => {
    await startPlaybackSession("song-1");
    await startPlaybackSession("song-2");
    expect((await sessionRows()).map((row) => row.song_id)).toEqual(["song-2"]);
  });

  it("reports a failed start and leaves no session open", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const db = await getDatabase();
    vi.spyOn(db, "execute").mockRejectedValueOnce("database is locked");
    await startPlaybackSession("song-1", "service-1");
    expect(errors).toHaveBeenCalledWith("[analytics:session-start]", "database is locked");
    expect(getSessionPlayedSeconds()).toBe(0);
    errors.mockRestore();
  });
});

describe("recovery at boot", () => {
  async function leftover(songId: string, seconds: number, playlistId: string | null = null) {
    await (
      await getDatabase()
    ).execute(
      "INSERT INTO playback_sessions (song_id, playlist_id, started_at, last_tick_at, played_seconds) VALUES (?, ?, 'a', 'b', ?)",
      [songId, playlistId, seconds],
    );
  }

  it("turns a leftover of more than 5 s into a recovered stop and deletes every row", async () => {
    await leftover("song-short", 4);
    await leftover("song-long", 30, "service-1");
    await recoverPlaybackSessions();
    await vi.waitFor(async () => expect(await queuedEvents()).toHaveLength(1));
    expect((await queuedEvents())[0]).toMatchObject({
      event_type: "song_stopped",
      song_id: "song-long",
      playlist_id: "service-1",
      metadata: { played_seconds: 30, recovered: true },
    });
    expect(await sessionRows()).toEqual([]);
  });

  it("waits for a signed-in user before touching the rows", async () => {
    await leftover("song-long", 30);
    useAuthStore.getState().setSession(null);
    await recoverPlaybackSessions();
    expect(await sessionRows()).toHaveLength(1);
    useAuthStore.getState().setSession({ user: { id: "me" } } as Session);
    await recoverPlaybackSessions();
    expect(await sessionRows()).toHaveLength(0);
    await vi.waitFor(async () => expect(await queuedEvents()).toHaveLength(1));
  });
});
