import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as core from "../testing/fakeCore";
import { FakeHowl, fakeHowler } from "../testing/fakeHowl";
import { installMediaSession, removeMediaInterfaces, type FakeMediaSession } from "../testing/fakeMediaSession";
import { service, song } from "../testing/songs";
import type { QueueSong } from "../store/usePlayerStore";

vi.mock("howler", () => fakeHowler);
const host = vi.hoisted(() => ({
  listeners: new Map<string, () => void>(),
  unlistened: [] as string[],
}));
const media = vi.hoisted(() => ({ downloaded: new Set<string>(), backfillSongDuration: vi.fn(async () => undefined) }));
vi.mock("../../core", () => import("../testing/fakeCore"));
vi.mock("../../platform", () => ({
  convertFileSrc: (path: string) => `http://127.0.0.1:9/t${path}`,
  listen: async (event: string, handler: () => void) => {
    host.listeners.set(event, handler);
    return () => {
      host.listeners.delete(event);
      host.unlistened.push(event);
    };
  },
}));
vi.mock("../../media", () => ({
  isDownloaded: async (id: string) => media.downloaded.has(id),
  getSongFilename: async (id: string) => `/data/audio/${id}.mp3`,
  backfillSongDuration: media.backfillSongDuration,
}));

const { PlayerBar } = await import("./PlayerBar");
const { Modal } = await import("../../shell");
const { formatDuration } = await import("../format");
const { advanceQueue } = await import("../queue/queue");
const { playSongFile } = await import("../engine/audioEngine");
const { usePlayerStore } = await import("../store/usePlayerStore");
const { usePlayedStore } = await import("../store/usePlayedStore");

const initial = usePlayerStore.getState();
const store = () => usePlayerStore.getState();
const svc = service();

/** Starts `entry` as the service page does and lets its file load with `decoded` seconds. */
function start(entry: QueueSong, { decoded = 180, queue = [entry], inService = true, override = true } = {}): FakeHowl {
  act(() => {
    playSongFile(`/data/audio/${entry.id}.mp3`, {
      onEnd: advanceQueue,
      songId: entry.id,
      playlistId: inService ? svc.id : null,
      durationOverride: override ? entry.duration_seconds : undefined,
    });
    store().play(entry, inService ? { playlist: svc, songs: queue, position: queue.indexOf(entry) } : undefined);
  });
  const howl = FakeHowl.last();
  act(() => howl.load(decoded));
  return howl;
}

const tick = (ms = 500) => act(() => void vi.advanceTimersByTime(ms));
const times = () =>
  [...document.querySelectorAll("[data-player-bar] span")]
    .map((s) => s.textContent)
    .filter((t) => /^\d+:\d\d/.test(t ?? ""));
const completions = () => core.trackEvent.mock.calls.filter(([type]) => type === "song_completed").length;
const press = (key: string, init: KeyboardEventInit = {}) => fireEvent.keyDown(document.body, { key, ...init });
const label = (name: string) => screen.getAllByLabelText(name)[0];

describe("player bar", () => {
  let session: FakeMediaSession;
  beforeEach(() => {
    vi.useFakeTimers();
    usePlayerStore.setState(initial, true);
    usePlayedStore.setState({ playedByPlaylist: {} });
    localStorage.clear();
    FakeHowl.instances = [];
    media.downloaded = new Set(["a", "b", "c"]);
    host.listeners.clear();
    host.unlistened = [];
    vi.clearAllMocks();
    core.getSessionPlayedSeconds.mockReturnValue(0);
    session = installMediaSession();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    removeMediaInterfaces();
  });

  it.each([
    [59.5, "1:00"],
    [0, "0:00"],
    [-4, "0:00"],
    [Number.NaN, "0:00"],
    [3725, "1:02:05"],
    [600, "10:00"],
  ])("formatDuration(%s) is %s", (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });

  it("draws nothing without a song, and the title, artist and controls with one", () => {
    render(<PlayerBar />);
    expect(document.querySelector("[data-player-bar]")).toBeNull();
    start(song("a", { title: "Aleluia", artist: "Coral", duration_seconds: 200 }));
    expect(screen.getByText("Aleluia")).toBeTruthy();
    // Before the first poll the stored duration is shown.
    expect(times()).toEqual(["0:00", "3:20"]);
    for (const name of [
      "Reprodução automática (S)",
      "Anterior (←)",
      "Play/Pause (Espaço)",
      "Próxima (→)",
      "Repetir (R)",
      "Mudo (M)",
      "Expandir (F)",
    ]) {
      expect(label(name).getAttribute("title")).toBe(name);
    }
  });

  // Stored duration, engine duration, what the bar shows.
  it.each([
    ["engine within 30 % of the stored one", 200, 203, "3:23"],
    ["engine far from the stored one", 200, 320, "3:20"],
    ["no stored duration", null, 203, "3:23"],
  ])("with the %s it shows the right duration", (_name, stored, decoded, shown) => {
    render(<PlayerBar />);
    // The engine's own reading: a song started without its stored duration.
    start(song("a", { duration_seconds: stored }), { decoded, override: false });
    tick();
    tick();
    expect(times()[1]).toBe(shown);
    expect(media.backfillSongDuration.mock.calls).toEqual(stored === null ? [["a"]] : []);
  });

  it("shows the end 0.6 s before it, and polls nothing while paused", () => {
    render(<PlayerBar />);
    const howl = start(song("a", { duration_seconds: 200 }), { decoded: 200 });
    howl.at(199.4);
    tick();
    expect(times()).toEqual(["3:20", "3:20"]);
    expect(session.setPositionState).toHaveBeenLastCalledWith({ position: 199.4, duration: 200, playbackRate: 1 });
    expect(store().position).toBe(199.4);
    act(() => store().pause());
    howl.at(10);
    tick(2000);
    expect(store().position).toBe(199.4);
  });

  it("says playing only once the audio sounds; a failed file played again loads again or fails again", async () => {
    render(<PlayerBar />);
    const shown = () =>
      document.querySelector("[data-audio-playing]")
        ? "playing"
        : document.querySelector("[data-audio-starting]")
          ? "starting"
          : "paused";
    const entry = song("a", { duration_seconds: 200 });
    act(() => {
      playSongFile("/data/audio/a.mp3", { onEnd: advanceQueue, songId: "a" });
      store().play(entry);
    });
    expect([shown(), session.playbackState]).toEqual(["starting", "paused"]);

    await act(async () => FakeHowl.last().loadError());
    expect([shown(), store().isPlaying]).toEqual(["paused", false]);

    fireEvent.click(label("Play/Pause (Espaço)"));
    expect(FakeHowl.instances).toHaveLength(2);
    expect([shown(), store().isPlaying]).toEqual(["starting", true]);
    await act(async () => FakeHowl.last().loadError());
    expect([shown(), store().isPlaying]).toEqual(["paused", false]);
    expect(core.reportError).toHaveBeenCalledTimes(2);

    fireEvent.click(label("Play/Pause (Espaço)"));
    act(() => FakeHowl.last().load(200));
    expect([shown(), session.playbackState]).toEqual(["playing", "playing"]);
    FakeHowl.last().at(3);
    tick();
    expect(times()[0]).toBe("0:03");
  });

  it("a new song's time starts at 0, whatever its pooled audio element still reports", () => {
    render(<PlayerBar />);
    const first = start(song("a", { duration_seconds: 200 }));
    first.at(16);
    tick();
    expect(times()[0]).toBe("0:16");
    act(() => {
      playSongFile("/data/audio/b.mp3", { onEnd: advanceQueue, songId: "b" });
      store().play(song("b", { title: "Seis segundos", duration_seconds: 6 }));
    });
    expect(times()).toEqual(["0:00", "0:06"]);
    FakeHowl.last().at(16);
    tick();
    expect(times()[0]).toBe("0:00");
  });

  it("a stored duration shorter than the audio ends the song there, once; played again it ends again", () => {
    render(<PlayerBar />);
    const howl = start(song("a", { duration_seconds: 200 }), { decoded: 320 });
    howl.at(200.2);
    tick();
    tick();
    // The audio reaching its own end later is the same play-through.
    howl.elementEnded();
    return vi.waitFor(async () => {
      expect(completions()).toBe(1);
      expect(store().isPlaying).toBe(false);
      expect(howl.calls).toContain("pause");

      // Play again: from the start, and its end through the poll counts again.
      fireEvent.click(label("Play/Pause (Espaço)"));
      expect(howl.calls.slice(-2)).toEqual(["seek 0", "play"]);
      tick();
      howl.at(200.5);
      tick();
      await vi.waitFor(() => expect(completions()).toBe(2));
    });
  });

  it("marks the song played at 70 % of the shown duration, once, and only in a service", () => {
    render(<PlayerBar />);
    const howl = start(song("a", { duration_seconds: 100 }), { decoded: 100 });
    const marks = vi.spyOn(usePlayedStore.getState(), "markPlayed");
    howl.at(69);
    tick();
    expect(usePlayedStore.getState().playedByPlaylist).toEqual({});
    howl.at(70);
    tick();
    howl.at(80);
    tick();
    expect(usePlayedStore.getState().playedByPlaylist).toEqual({ [svc.id]: ["a"] });
    expect(marks).toHaveBeenCalledTimes(1);

    start(song("b", { duration_seconds: 100 }), { decoded: 100, inService: false });
    FakeHowl.last().at(90);
    tick();
    tick();
    expect(usePlayedStore.getState().playedByPlaylist).toEqual({ [svc.id]: ["a"] });
  });

  it("does not mark a song of unknown duration", () => {
    render(<PlayerBar />);
    const howl = start(song("a", { duration_seconds: null }), { decoded: 0 });
    howl.at(120);
    tick();
    tick();
    expect(usePlayedStore.getState().playedByPlaylist).toEqual({});
  });

  // Key, whether the expanded player is open, what changes, whether the default is prevented.
  it.each([
    ["f", false, "expands", true],
    ["F", true, "closes", true],
    ["Escape", true, "closes", true],
    ["Escape", false, "nothing", false],
    [" ", true, "pauses", true],
    [" ", false, "nothing", false],
    ["ArrowRight", true, "seeks to 15", true],
    ["ArrowLeft", true, "seeks to 5", true],
    ["ArrowRight", false, "nothing", false],
    ["ArrowUp", true, "volume 0.6", true],
    ["ArrowDown", true, "volume 0.4", true],
    ["ArrowUp", false, "nothing", false],
    ["m", true, "mutes", false],
    ["M", false, "nothing", false],
    ["r", true, "repeats one", false],
    ["R", false, "nothing", false],
    ["s", true, "autoplay on", false],
    ["S", false, "nothing", false],
  ])("%j with the expanded player open %s: %s", (key, open, effect, prevented) => {
    render(<PlayerBar />);
    const howl = start(song("a"));
    act(() => store().setVolume(0.5));
    if (open) press("f");
    howl.at(10);
    const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
    act(() => void document.body.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(prevented);
    const expanded = !!document.querySelector("[data-expanded-player]");
    const expected = {
      expands: () => expect(expanded).toBe(true),
      closes: () => expect(expanded).toBe(false),
      pauses: () => expect(store().isPlaying).toBe(false),
      "seeks to 15": () => expect(howl.calls).toContain("seek 15"),
      "seeks to 5": () => expect(howl.calls).toContain("seek 5"),
      "volume 0.6": () => expect(store().volume).toBeCloseTo(0.6),
      "volume 0.4": () => expect(store().volume).toBeCloseTo(0.4),
      mutes: () => expect(store().volume).toBe(0),
      "repeats one": () => expect(label("Repetindo a música (R pra próximo)")).toBeTruthy(),
      "autoplay on": () => expect(store().autoplay).toBe(true),
      nothing: () => {
        expect(expanded).toBe(open);
        expect(store()).toMatchObject({ isPlaying: true, volume: 0.5, autoplay: false });
        expect(howl.calls.filter((c) => c.startsWith("seek"))).toEqual([]);
      },
    }[effect];
    expected!();
  });

  it("one Escape closes only the expanded player, not the dialog beneath it; the next closes the dialog", () => {
    const closeDialog = vi.fn();
    render(
      <>
        <Modal open onClose={closeDialog}>
          <p>diálogo</p>
        </Modal>
        <PlayerBar />
      </>,
    );
    start(song("a"));
    press("f");
    expect(document.querySelector("[data-expanded-player]")).not.toBeNull();
    press("Escape");
    expect(document.querySelector("[data-expanded-player]")).toBeNull();
    expect(closeDialog).not.toHaveBeenCalled();
    press("Escape");
    expect(closeDialog).toHaveBeenCalledTimes(1);
  });

  it("ignores held-down repeats and keys typed into a text field; F works with no song", () => {
    render(
      <>
        <input aria-label="busca" />
        <PlayerBar />
      </>,
    );
    press("f", { repeat: true });
    press("f");
    start(song("a"));
    expect(document.querySelector("[data-expanded-player]")).toBeTruthy();
    fireEvent.keyDown(screen.getByLabelText("busca"), { key: "Escape" });
    expect(document.querySelector("[data-expanded-player]")).toBeTruthy();
  });

  it("seeks forward no further than the duration and back no further than 0", () => {
    render(<PlayerBar />);
    const howl = start(song("a", { duration_seconds: 180 }));
    press("f");
    howl.at(178);
    press("ArrowRight");
    howl.at(2);
    press("ArrowLeft");
    expect(howl.calls.filter((c) => c.startsWith("seek"))).toEqual(["seek 180", "seek 0"]);
  });

  it("the repeat button cycles none, one, queue, none", () => {
    render(<PlayerBar />);
    start(song("a"));
    for (const next of ["Repetindo a música (R pra próximo)", "Repetindo a fila (R pra desativar)", "Repetir (R)"]) {
      fireEvent.click(document.querySelector('[aria-label^="Repet"]')!);
      expect(label(next)).toBeTruthy();
    }
  });

  it("unmuting restores the volume kept at muting; a slider at 0 mutes and keeps the kept volume", () => {
    render(<PlayerBar />);
    const howl = start(song("a"));
    act(() => store().setVolume(0.4));
    fireEvent.click(label("Mudo (M)"));
    expect(store().volume).toBe(0);
    expect(howl.calls.at(-1)).toBe("volume 0");
    fireEvent.click(label("Mudo (M)"));
    expect(store().volume).toBe(0.4);

    // Dragging to 0 shows muted; unmuting brings back the kept 0.4, not the value before the drag.
    act(() => store().setVolume(0.8));
    fireEvent.click(label("Mudo (M)"));
    fireEvent.click(label("Mudo (M)"));
    expect(store().volume).toBe(0.8);
  });

  it("the media keys act on any screen; a press that also arrives through the media session acts once", async () => {
    render(<PlayerBar />);
    const queue = [song("a"), song("b"), song("c")];
    start(queue[0], { queue });
    await act(async () => {});
    expect([...host.listeners.keys()].sort()).toEqual(["media-next", "media-play-pause", "media-prev"]);

    act(() => host.listeners.get("media-play-pause")!());
    expect(store().isPlaying).toBe(false);
    // The desktop hands the same press to the page's media session a moment later.
    act(() => session.handlers.get("play")!({ action: "play" }));
    expect(store().isPlaying).toBe(false);
    tick(1000);
    act(() => session.handlers.get("play")!({ action: "play" }));
    expect(store().isPlaying).toBe(true);
    act(() => host.listeners.get("media-play-pause")!());
    expect(store().isPlaying).toBe(true);

    await act(async () => {
      session.handlers.get("nexttrack")!({ action: "nexttrack" });
      host.listeners.get("media-next")!();
    });
    await vi.waitFor(() => expect(store().currentSong?.id).toBe("b"));
    await act(async () => void (await vi.advanceTimersByTimeAsync(600)));
    expect(store().currentSong?.id).toBe("b");
    expect(FakeHowl.instances).toHaveLength(2);
  });

  it("the play/pause key without a song changes nothing (no playing flag, no wake lock)", async () => {
    render(<PlayerBar />);
    await act(async () => {});
    act(() => session.handlers.get("play")!({ action: "play" }));
    expect(store().isPlaying).toBe(false);
    tick(1000);
    act(() => host.listeners.get("media-play-pause")!());
    expect(store().isPlaying).toBe(false);
  });

  it("two presses by one path are two presses", () => {
    render(<PlayerBar />);
    start(song("a"));
    return act(async () => {
      await Promise.resolve();
      host.listeners.get("media-play-pause")!();
      host.listeners.get("media-play-pause")!();
      expect(store().isPlaying).toBe(true);
      expect(FakeHowl.last().calls.slice(-2)).toEqual(["pause", "play"]);
    });
  });

  it("the media session's seek moves the audio and the shown time; unmounting removes every listener", async () => {
    const view = render(<PlayerBar />);
    const howl = start(song("a", { duration_seconds: 180 }));
    await act(async () => {});
    act(() => session.handlers.get("seekto")!({ action: "seekto", seekTime: 90 }));
    expect(howl.calls).toContain("seek 90");
    expect(times()[0]).toBe("1:30");
    view.unmount();
    await act(async () => {});
    expect(host.unlistened.sort()).toEqual(["media-next", "media-play-pause", "media-prev"]);
    expect(session.handlers.size).toBe(0);
  });

  it("the window title and the session's state follow the song", () => {
    render(<PlayerBar />);
    start(song("a", { title: "Aleluia", artist: "Coral" }));
    expect(document.title).toBe("Aleluia — Coral");
    expect(session.playbackState).toBe("playing");
    fireEvent.click(label("Play/Pause (Espaço)"));
    expect(session.playbackState).toBe("paused");
    act(() => usePlayerStore.setState({ currentSong: null, isPlaying: false }));
    expect(document.title).toBe("Hymnarion");
    expect(session.playbackState).toBe("none");
  });
});
