import { beforeEach, describe, expect, it, vi } from "vitest";
import * as core from "../testing/fakeCore";
import { FakeHowl, fakeHowler } from "../testing/fakeHowl";
import { service, song } from "../testing/songs";

vi.mock("howler", () => fakeHowler);
const files = vi.hoisted(() => ({
  downloaded: new Set<string>(),
  failPath: new Set<string>(),
  /** Called at each lookup; a test may hold the answer back with it. */
  lookup: async (_id: string) => {},
}));
const toasts = vi.hoisted(() => ({ toastError: vi.fn() }));
vi.mock("../../core", () => import("../testing/fakeCore"));
vi.mock("../../platform", () => ({ convertFileSrc: (path: string) => `http://127.0.0.1:9/t${path}` }));
vi.mock("../../shell", () => toasts);
vi.mock("../../media", () => ({
  isDownloaded: async (id: string) => {
    await files.lookup(id);
    return files.downloaded.has(id);
  },
  getSongFilename: async (id: string) => {
    if (files.failPath.has(id)) throw new Error("path lookup failed");
    return `/data/audio/${id}.mp3`;
  },
}));

const { advanceQueue, setAutoplayEnabled, setRepeatMode, skipToNext, skipToPrevious, PLAY_FAILED_MESSAGE } =
  await import("./queue");
const { playSongFile, signalEndOfSong } = await import("../engine/audioEngine");
const { usePlayerStore } = await import("../store/usePlayerStore");
const { usePlayedStore } = await import("../store/usePlayedStore");
type RepeatMode = import("./queue").RepeatMode;

const initial = usePlayerStore.getState();
const store = () => usePlayerStore.getState();
const svc = service();
const [a, b, c] = [song("a"), song("b"), song("c")];

/** Starts `current` of the queue [a, b, c] as a service page would. */
function startInService(current: number, queue = [a, b, c]) {
  const entry = queue[current];
  playSongFile(`/data/audio/${entry.id}.mp3`, {
    onEnd: advanceQueue,
    songId: entry.id,
    playlistId: svc.id,
    durationOverride: entry.duration_seconds,
  });
  store().play(entry, { playlist: svc, songs: queue, position: current });
}

const songsStarted = () =>
  FakeHowl.instances.map((h) => (h.options.src as string[])[0].replace(/.*\/(\w+)\.mp3$/, "$1"));
const events = (type: string) => core.trackEvent.mock.calls.filter(([t]) => t === type);

describe("end of song and queue advance", () => {
  beforeEach(() => {
    usePlayerStore.setState(initial, true);
    usePlayedStore.setState({ playedByPlaylist: {} });
    localStorage.clear();
    FakeHowl.instances = [];
    files.downloaded = new Set(["a", "b", "c"]);
    files.failPath = new Set();
    files.lookup = async () => {};
    setRepeatMode("none");
    setAutoplayEnabled(false);
    vi.clearAllMocks();
    core.getSessionPlayedSeconds.mockReturnValue(0);
  });

  // Repeat × autoplay × whether the next entry's file is there, from the middle entry b.
  it.each<[RepeatMode, boolean, boolean, string, string]>([
    ["one", false, true, "b restarts", "b b"],
    ["one", true, true, "b restarts (repeat one wins)", "b b"],
    ["queue", false, true, "c starts", "b c"],
    ["queue", true, true, "c starts", "b c"],
    ["queue", false, false, "stop on b", "b"],
    ["none", true, true, "c starts", "b c"],
    ["none", true, false, "stop on b", "b"],
    ["none", false, true, "stop on b", "b"],
  ])("repeat %s, autoplay %s, next file there %s: %s", async (repeat, autoplay, nextThere, _what, started) => {
    setRepeatMode(repeat);
    setAutoplayEnabled(autoplay);
    if (!nextThere) files.downloaded.delete("c");
    startInService(1);
    await advanceQueue();
    expect(songsStarted().join(" ")).toBe(started);
    expect(usePlayedStore.getState().playedByPlaylist).toEqual({ [svc.id]: ["b"] });
    expect(events("song_completed")).toHaveLength(1);
    const stopped = started === "b";
    expect(store().isPlaying).toBe(!stopped);
    // A stop leaves the ended song current and the queue where it was.
    expect(store().currentSong?.id).toBe(stopped || repeat === "one" ? "b" : "c");
    expect(store().playlistPosition).toBe(stopped || repeat === "one" ? 1 : 2);
    if (stopped) expect(FakeHowl.last().calls).toContain("pause");
    // Only a new song is a new play; repeat one restarts without a "song_played".
    expect(events("song_played")).toHaveLength(started.split(" ").length - (repeat === "one" ? 1 : 0));
  });

  it("repeat one closes and reopens the listening record and starts the position again", async () => {
    setRepeatMode("one");
    startInService(1);
    store().setPosition(170);
    core.startPlaybackSession.mockClear();
    await advanceQueue();
    expect(core.endPlaybackSession).toHaveBeenCalled();
    expect(core.startPlaybackSession).toHaveBeenCalledWith("b", svc.id);
    expect(store().position).toBe(0);
  });

  it("the last entry ends with autoplay: marked, completed, record closed, paused on it", async () => {
    setAutoplayEnabled(true);
    startInService(2);
    await advanceQueue();
    expect(usePlayedStore.getState().playedByPlaylist[svc.id]).toEqual(["c"]);
    expect(events("song_completed")).toEqual([
      ["song_completed", { songId: "c", playlistId: svc.id, metadata: { played_seconds: 180, duration_seconds: 180 } }],
    ]);
    expect(core.endPlaybackSession).toHaveBeenCalled();
    expect(store()).toMatchObject({ isPlaying: false, playlistPosition: 2 });
    expect(store().currentSong?.id).toBe("c");
  });

  it("repeat queue wraps to the first entry; a queue of one plays its song again as a new play", async () => {
    setRepeatMode("queue");
    startInService(2);
    store().setPosition(99);
    await advanceQueue();
    expect(songsStarted()).toEqual(["c", "a"]);
    expect(store()).toMatchObject({ playlistPosition: 0, position: 0, isPlaying: true });

    FakeHowl.instances = [];
    core.trackEvent.mockClear();
    startInService(0, [a]);
    await advanceQueue();
    expect(songsStarted()).toEqual(["a", "a"]);
    expect(events("song_played")).toHaveLength(2);
  });

  it("a song played outside a service ends with autoplay: completed, not marked, stopped", async () => {
    setAutoplayEnabled(true);
    playSongFile("/data/audio/a.mp3", { onEnd: advanceQueue, songId: "a" });
    store().play(a);
    await advanceQueue();
    expect(usePlayedStore.getState().playedByPlaylist).toEqual({});
    expect(events("song_completed")).toHaveLength(1);
    expect(store().isPlaying).toBe(false);
  });

  it.each([
    ["the session's seconds", 123, 200, 50, 123],
    ["the stored duration", 0, 200.4, 50, 200],
    ["the last polled position", 0, null, 47.6, 48],
  ])("song_completed reports %s as played", async (_name, session, stored, polled, reported) => {
    const entry = song("a", { duration_seconds: stored });
    startInService(0, [entry]);
    store().setPosition(polled);
    core.getSessionPlayedSeconds.mockReturnValue(session);
    await advanceQueue();
    expect(events("song_completed")[0][1]).toMatchObject({
      metadata: { played_seconds: reported, duration_seconds: Math.round(stored ?? 0) },
    });
  });

  it("a start that fails is reported with the step of its row and stops", async () => {
    for (const [repeat, autoplay, step] of [
      ["queue", false, "queue-next"],
      ["none", true, "autoplay-next"],
    ] as const) {
      core.reportError.mockClear();
      setRepeatMode(repeat);
      setAutoplayEnabled(autoplay);
      files.failPath = new Set(["c"]);
      startInService(1);
      await advanceQueue();
      expect(core.reportError).toHaveBeenCalledWith(expect.any(Error), {
        feature: "audio",
        step,
        extras: { nextSongId: "c", playlistId: svc.id },
      });
      expect(store().isPlaying).toBe(false);
    }
  });

  it("the engine's end and the second detector of one play-through give one advance", async () => {
    setAutoplayEnabled(true);
    startInService(0);
    const howl = FakeHowl.last();
    howl.load(180);
    howl.node.timeUpdate(179.95);
    howl.elementEnded();
    howl.howlerEnd();
    signalEndOfSong();
    await vi.waitFor(() => expect(songsStarted()).toEqual(["a", "b"]));
    await new Promise((r) => setTimeout(r, 10));
    expect(songsStarted()).toEqual(["a", "b"]);
    expect(events("song_completed")).toHaveLength(1);
  });

  it.each([
    ["next at the last entry, even with repeat queue", 2, "next", undefined],
    ["previous at the first entry", 0, "previous", undefined],
    ["next to a missing file", 1, "next", "c missing"],
    ["previous to a missing file", 1, "previous", "a missing"],
  ])("skip %s does nothing", async (_name, from, direction, missing) => {
    setRepeatMode("queue");
    if (missing) files.downloaded.delete(missing.split(" ")[0]);
    startInService(from);
    store().pause();
    await (direction === "next" ? skipToNext() : skipToPrevious());
    expect(songsStarted()).toEqual([["a", "b", "c"][from]]);
    expect(store().playlistPosition).toBe(from);
    expect(store().isPlaying).toBe(false);
  });

  it("a skip while paused starts the target playing, sends no completion and no mark", async () => {
    startInService(1);
    store().pause();
    await skipToNext();
    await skipToPrevious();
    expect(songsStarted()).toEqual(["b", "c", "b"]);
    expect(store()).toMatchObject({ playlistPosition: 1, isPlaying: true });
    expect(events("song_completed")).toHaveLength(0);
    expect(usePlayedStore.getState().playedByPlaylist).toEqual({});
  });

  it("two quick skips move two entries and play what the queue shows", async () => {
    const d = song("d");
    startInService(0, [a, b, c, d]);
    files.downloaded.add("d");
    await Promise.all([skipToNext(), skipToNext()]);
    expect(store().currentSong?.id).toBe("c");
    expect(songsStarted().at(-1)).toBe("c");
  });

  it("a skip whose start fails leaves the player paused on the target", async () => {
    files.failPath = new Set(["c"]);
    startInService(1);
    await skipToNext();
    expect(store()).toMatchObject({ playlistPosition: 2, isPlaying: false });
  });

  it("an end does not replace a song the user started while the next file was looked up", async () => {
    setAutoplayEnabled(true);
    startInService(0);
    const pending = advanceQueue();
    // The user starts another song from the library before the lookup answers.
    playSongFile("/data/audio/x.mp3", { onEnd: advanceQueue, songId: "x" });
    store().play(song("x"));
    await pending;
    expect(store().currentSong?.id).toBe("x");
    expect(store().isPlaying).toBe(true);
    expect(songsStarted()).toEqual(["a", "x"]);
    expect(events("song_completed")).toEqual([["song_completed", expect.objectContaining({ songId: "a" })]]);
  });

  it("a service reloaded during the lookup moves the queue to the entry that is next now", async () => {
    setAutoplayEnabled(true);
    startInService(0);
    // The service page reloads the queue with b and c swapped while b's file is looked up.
    files.lookup = async (id) => {
      if (id === "b") store().setPlaylistSongs([a, c, b]);
    };
    await advanceQueue();
    expect(songsStarted()).toEqual(["a", "c"]);
    expect(store()).toMatchObject({ playlistPosition: 1, isPlaying: true });
    expect(store().currentSong?.id).toBe("c");
  });

  it("a file that cannot be played shows one message and, with autoplay, moves on past missing files", async () => {
    setAutoplayEnabled(true);
    startInService(0);
    FakeHowl.last().loadError();
    FakeHowl.last().playError();
    await vi.waitFor(() => expect(songsStarted()).toEqual(["a", "b"]));
    expect(toasts.toastError).toHaveBeenCalledTimes(1);
    expect(toasts.toastError).toHaveBeenCalledWith(PLAY_FAILED_MESSAGE);
    expect(events("song_completed")).toHaveLength(0);
    expect(usePlayedStore.getState().playedByPlaylist).toEqual({});
    expect(store().isPlaying).toBe(true);

    // Without autoplay the failed song stays current and is not shown playing.
    setAutoplayEnabled(false);
    FakeHowl.last().loadError();
    await vi.waitFor(() => expect(store().isPlaying).toBe(false));
    expect(store().currentSong?.id).toBe("b");
  });
});
