// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as core from "../testing/fakeCore";
import { FakeHowl, fakeHowler } from "../testing/fakeHowl";

vi.mock("howler", () => fakeHowler);
vi.mock("../../core", () => import("../testing/fakeCore"));
vi.mock("../../platform", () => ({ convertFileSrc: (path: string) => `http://127.0.0.1:9/t${path}` }));

const engine = await import("./audioEngine");
const { Howler } = await import("howler");

const stoppedEvents = () => core.trackEvent.mock.calls.filter(([type]) => type === "song_stopped");

describe("audio engine", () => {
  beforeEach(() => {
    FakeHowl.instances = [];
    vi.clearAllMocks();
    core.getSessionPlayedSeconds.mockReturnValue(0);
  });
  afterEach(() => {
    // Leave no tracked song behind for the next test.
    engine.playSongFile("/data/audio/reset.mp3");
  });

  it("sets the HTML5 pool to 25 and plays the file through the asset server in HTML5 mode", () => {
    expect(Howler.html5PoolSize).toBe(25);
    const howl = engine.playSongFile("/data/audio/s1.mp3", {
      volume: 0.4,
      songId: "s1",
      playlistId: "p1",
    }) as unknown as FakeHowl;
    expect(howl.options).toMatchObject({
      src: ["http://127.0.0.1:9/t/data/audio/s1.mp3"],
      format: ["mp3"],
      html5: true,
      autoplay: true,
      volume: 0.4,
    });
    expect(core.trackEvent).toHaveBeenCalledWith("song_played", { songId: "s1", playlistId: "p1" });
    expect(core.startPlaybackSession).toHaveBeenCalledWith("s1", "p1");
  });

  it.each([
    ["/a/b/s1.M4A", "m4a"],
    ["/a/s1.mp4", "m4a"],
    ["/a/s1.aac", "m4a"],
    ["/a/s1.opus", "webm"],
    ["/a/s1.WebM", "webm"],
    ["/a/s1.flac", "flac"],
    ["/a/s1", "mp3"],
    ["/a.dir/s1", "mp3"],
    ["/a/s1.", "mp3"],
  ])("the file %s plays with the format %s", (path, format) => {
    expect(engine.howlFormatForPath(path)).toBe(format);
  });

  it.each([
    ["no stored duration", undefined, 203],
    ["a stored duration of 0", 0, 203],
    ["a stored duration of null", null, 203],
    ["a stored duration that is not a number", Number.NaN, 203],
    ["a stored duration of 200", 200, 200],
  ])("with %s the duration reads %s", (_name, stored, expected) => {
    engine.playSongFile("/a/s1.mp3", { durationOverride: stored });
    expect(engine.getDuration()).toBe(0);
    FakeHowl.last().load(203);
    expect(engine.getDuration()).toBe(expected);
    if (expected === 200) expect(FakeHowl.last()._sprite.__default).toEqual([0, 200_000]);
  });

  // The three detectors of an end, in any combination, give one end.
  it.each([
    [["howler"]],
    [["element"]],
    [["near end"]],
    [["element", "howler", "near end"]],
    [["near end", "element", "howler"]],
  ])("the end seen by %j calls onEnd once", (detectors) => {
    const onEnd = vi.fn();
    engine.playSongFile("/a/s1.mp3", { onEnd, songId: "s1" });
    const howl = FakeHowl.last();
    howl.load(180);
    for (const detector of detectors) {
      if (detector === "howler") howl.howlerEnd();
      if (detector === "element") howl.elementEnded();
      if (detector === "near end") howl.node.timeUpdate(179.9);
    }
    engine.signalEndOfSong();
    expect(onEnd).toHaveBeenCalledTimes(1);
  });

  it("a timeupdate before the last 0.15 s ticks the listening record and ends nothing", () => {
    const onEnd = vi.fn();
    engine.playSongFile("/a/s1.mp3", { onEnd });
    FakeHowl.last().load(180);
    FakeHowl.last().node.timeUpdate(179.8);
    expect(onEnd).not.toHaveBeenCalled();
    expect(core.tickPlaybackSession).toHaveBeenCalledWith(179.8);
    FakeHowl.last().node.timeUpdate(180, true);
    expect(onEnd).toHaveBeenCalledTimes(1);
    expect(core.tickPlaybackSession).toHaveBeenCalledTimes(1);
  });

  it("playing again after an end starts from the beginning and can end once more", () => {
    const onEnd = vi.fn();
    engine.playSongFile("/a/s1.mp3", { onEnd });
    const howl = FakeHowl.last();
    howl.load(180);
    // The stored duration ended the song while its audio was still running.
    howl.at(175);
    engine.signalEndOfSong();
    engine.pauseAudio();
    engine.resumeAudio();
    expect(howl.calls.slice(-2)).toEqual(["seek 0", "play"]);
    engine.resumeAudio();
    expect(howl.calls.at(-1)).toBe("play");
    expect(howl.calls.filter((c) => c === "seek 0")).toHaveLength(1);
    howl.elementEnded();
    expect(onEnd).toHaveBeenCalledTimes(2);
  });

  it("listens no more to an audio element handed on after its Howl was replaced", () => {
    const first = vi.fn();
    engine.playSongFile("/a/s1.mp3", { onEnd: first });
    const old = FakeHowl.last();
    old.load(180);
    engine.playSongFile("/a/s2.mp3", { onEnd: vi.fn() });
    expect(old.calls).toEqual(["stop", "unload"]);
    old.elementEnded();
    old.node.timeUpdate(180, true);
    old.howlerEnd();
    expect(first).not.toHaveBeenCalled();
  });

  it.each([5, 6])("starting another song after %s seconds of play", (played) => {
    engine.playSongFile("/a/s1.mp3", { songId: "s1", playlistId: "p1" });
    core.getSessionPlayedSeconds.mockReturnValue(played);
    engine.playSongFile("/a/s2.mp3", { songId: "s2" });
    if (played > 5) {
      expect(stoppedEvents()).toEqual([
        ["song_stopped", { songId: "s1", playlistId: "p1", metadata: { played_seconds: played } }],
      ]);
    } else {
      expect(stoppedEvents()).toEqual([]);
    }
    expect(core.endPlaybackSession).toHaveBeenCalled();
  });

  it("without session seconds the rounded position counts; after the song's end no stop is sent", () => {
    engine.playSongFile("/a/s1.mp3", { songId: "s1" });
    FakeHowl.last().load(180);
    FakeHowl.last().at(7.4);
    engine.reportStopIfPlayed();
    expect(stoppedEvents()).toEqual([
      ["song_stopped", { songId: "s1", playlistId: null, metadata: { played_seconds: 7 } }],
    ]);

    engine.playSongFile("/a/s3.mp3", { songId: "s3" });
    vi.clearAllMocks();
    FakeHowl.last().load(180);
    FakeHowl.last().at(180);
    FakeHowl.last().howlerEnd();
    engine.playSongFile("/a/s4.mp3", { songId: "s4" });
    expect(stoppedEvents()).toEqual([]);
  });

  it("repeat's restart keeps the record: no event, same options at the new volume, and no stop later", () => {
    const onEnd = vi.fn();
    engine.playSongFile("/a/s1.m4a", { onEnd, songId: "s1", durationOverride: 90, volume: 1 });
    FakeHowl.last().load(95);
    FakeHowl.last().howlerEnd();
    vi.clearAllMocks();
    engine.restartCurrentSong(0.3);
    const again = FakeHowl.last();
    expect(FakeHowl.instances).toHaveLength(2);
    expect(again.options).toMatchObject({ src: ["http://127.0.0.1:9/t/a/s1.m4a"], format: ["m4a"], volume: 0.3 });
    expect(core.trackEvent).not.toHaveBeenCalled();
    expect(core.startPlaybackSession).not.toHaveBeenCalled();
    again.load(95);
    expect(engine.getDuration()).toBe(90);
    again.howlerEnd();
    expect(onEnd).toHaveBeenCalledTimes(1);
    core.getSessionPlayedSeconds.mockReturnValue(40);
    engine.playSongFile("/a/s2.mp3");
    expect(stoppedEvents()).toEqual([]);
  });

  it("a file that cannot be played is reported once, to the listeners once, and never ends", () => {
    const onEnd = vi.fn();
    const failures: unknown[] = [];
    const stop = engine.onPlaybackFailure((failure) => failures.push(failure));
    engine.playSongFile("/a/broken.mp3", { onEnd, songId: "s1", playlistId: "p1" });
    const howl = FakeHowl.last();
    howl.loadError();
    howl.playError();
    howl.howlerEnd();
    stop();
    expect(core.reportError).toHaveBeenCalledTimes(1);
    expect(core.reportError).toHaveBeenCalledWith("MEDIA_ERR_SRC_NOT_SUPPORTED", { feature: "audio", step: "load" });
    expect(failures).toEqual([{ songId: "s1", playlistId: "p1", step: "load" }]);
    expect(onEnd).not.toHaveBeenCalled();
  });

  it("playing a failed file again loads it anew: it sounds, or fails again as a failure", () => {
    const failures: unknown[] = [];
    const stop = engine.onPlaybackFailure((failure) => failures.push(failure));
    engine.playSongFile("/a/broken.mp3", { songId: "s1", volume: 0.6 });
    const first = FakeHowl.last();
    first.loadError();
    expect(engine.isAudioStarted()).toBe(false);

    engine.resumeAudio();
    const second = FakeHowl.last();
    expect(second).not.toBe(first);
    expect(first.calls).toEqual(["stop", "unload"]);
    expect(second.options).toMatchObject({ src: first.options.src, autoplay: true, volume: 0.6 });
    second.loadError();
    expect(failures).toHaveLength(2);
    expect(core.reportError).toHaveBeenCalledTimes(2);

    engine.resumeAudio();
    FakeHowl.last().load(120);
    expect(engine.isAudioStarted()).toBe(true);
    expect(failures).toHaveLength(2);
    stop();
  });

  it("a song's audio counts as started only once it sounds, and a new song starts unheard", () => {
    const changes = vi.fn();
    const stop = engine.useAudioStarted.subscribe(changes);
    engine.playSongFile("/a/s1.mp3");
    expect(engine.isAudioStarted()).toBe(false);
    FakeHowl.last().load(60);
    expect(engine.isAudioStarted()).toBe(true);
    engine.pauseAudio();
    expect(engine.isAudioStarted()).toBe(true);
    engine.playSongFile("/a/s2.mp3");
    expect(engine.isAudioStarted()).toBe(false);
    expect(changes).toHaveBeenCalledTimes(2);
    stop();
  });

  it("a new song reads position 0 until it has loaded, whatever its pooled element still holds", () => {
    engine.playSongFile("/a/s1.mp3");
    FakeHowl.last().load(60);
    FakeHowl.last().at(16);
    expect(engine.getPosition()).toBe(16);
    engine.playSongFile("/a/s2.mp3");
    FakeHowl.last().at(16);
    expect(engine.getPosition()).toBe(0);
    FakeHowl.last().load(6);
    FakeHowl.last().at(0.2);
    expect(engine.getPosition()).toBe(0.2);
  });

  it("without any song the controls do nothing and the readings are 0", async () => {
    vi.resetModules();
    const fresh = await import("./audioEngine");
    expect(() => {
      fresh.pauseAudio();
      fresh.resumeAudio();
      fresh.seekAudio(10);
      fresh.setAudioVolume(0.5);
      fresh.restartCurrentSong(1);
      fresh.signalEndOfSong();
    }).not.toThrow();
    expect(fresh.getPosition()).toBe(0);
    expect(fresh.getDuration()).toBe(0);
    expect(FakeHowl.instances).toHaveLength(0);
  });

  it("a position query that answers no number reads as 0", () => {
    engine.playSongFile("/a/s1.mp3");
    FakeHowl.last().load(60);
    FakeHowl.last().position = Number.NaN;
    expect(engine.getPosition()).toBe(0);
    (FakeHowl.last() as unknown as { seek: () => unknown }).seek = () => FakeHowl.last();
    expect(engine.getPosition()).toBe(0);
  });

  it("the unload flush reports the stop and then sends the queue", async () => {
    engine.playSongFile("/a/s1.mp3", { songId: "s1" });
    core.getSessionPlayedSeconds.mockReturnValue(30);
    await engine.flushPlaybackOnUnload();
    expect(stoppedEvents()).toHaveLength(1);
    expect(core.flushAnalyticsQueue).toHaveBeenCalledTimes(1);
  });
});
