// The listening record kept by the engine, through the real records of the data core on the
// fake host's database: a page that dies mid-song leaves a record the next start turns into a
// "song_stopped"; a song that ended leaves none.
import type { Session } from "@supabase/supabase-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../../test/fake-host";
import { FakeHowl, fakeHowler } from "../testing/fakeHowl";

vi.mock("howler", () => fakeHowler);

const START = Date.UTC(2026, 2, 1, 20, 0, 0);

async function load() {
  const core = await import("../../core");
  const engine = await import("./audioEngine");
  core.useAuthStore.getState().setSession({ user: { id: "me" } } as Session);
  return { core, engine };
}

async function queued(core: Awaited<ReturnType<typeof load>>["core"]) {
  const rows = await (
    await core.getDatabase()
  ).select<{ payload: string }[]>("SELECT payload FROM analytics_queue ORDER BY id");
  return rows.map((row) => JSON.parse(row.payload)).filter((event) => event.event_type === "song_stopped");
}

/** Plays `seconds` of the current Howl, one "timeupdate" a quarter second. */
async function playFor(howl: FakeHowl, seconds: number) {
  for (let ms = 250; ms <= seconds * 1000; ms += 250) {
    vi.setSystemTime(START + ms);
    howl.node.timeUpdate(ms / 1000);
    await Promise.resolve();
  }
  await vi.waitFor(async () => undefined);
}

describe("listening record", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(START);
    vi.resetModules();
    FakeHowl.instances = [];
  });
  afterEach(() => vi.useRealTimers());

  it("a page that dies mid-song is reported at the next start with the furthest second written", async () => {
    const host = installFakeHost();
    const first = await load();
    first.engine.playSongFile("/data/audio/s1.mp3", { songId: "s1", playlistId: "p1" });
    await vi.waitFor(async () => {
      const rows = await (await first.core.getDatabase()).select<unknown[]>("SELECT id FROM playback_sessions");
      expect(rows).toHaveLength(1);
    });
    FakeHowl.last().load(240);
    await playFor(FakeHowl.last(), 40);
    await vi.waitFor(async () => {
      const [row] = await (
        await first.core.getDatabase()
      ).select<{ played_seconds: number }[]>("SELECT played_seconds FROM playback_sessions");
      expect(row.played_seconds).toBe(30);
    });

    // The next start of the program, on the same files.
    vi.resetModules();
    installFakeHost({ root: host.folders.root });
    const second = await load();
    await second.core.recoverPlaybackSessions();
    await vi.waitFor(async () =>
      expect(await queued(second.core)).toEqual([
        expect.objectContaining({
          song_id: "s1",
          playlist_id: "p1",
          metadata: { played_seconds: 30, recovered: true },
        }),
      ]),
    );
  });

  it("a song that ended and the next one started leave nothing to recover", async () => {
    const host = installFakeHost();
    const first = await load();
    first.engine.playSongFile("/data/audio/s1.mp3", {
      songId: "s1",
      onEnd: () => void first.core.endPlaybackSession(),
    });
    await vi.waitFor(async () => expect(first.core.getSessionPlayedSeconds()).toBe(0));
    FakeHowl.last().load(20);
    await playFor(FakeHowl.last(), 20);
    FakeHowl.last().howlerEnd();
    await vi.waitFor(async () => {
      const rows = await (await first.core.getDatabase()).select<unknown[]>("SELECT id FROM playback_sessions");
      expect(rows).toHaveLength(0);
    });

    vi.resetModules();
    installFakeHost({ root: host.folders.root });
    const second = await load();
    await second.core.recoverPlaybackSessions();
    expect(await queued(second.core)).toEqual([]);
  });
});
