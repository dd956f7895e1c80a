import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  installMediaSession,
  installWakeLock,
  removeMediaInterfaces,
  type FakeMediaSession,
} from "../testing/fakeMediaSession";
import { song } from "../testing/songs";

const core = vi.hoisted(() => ({ reportError: vi.fn() }));
vi.mock("../../core", () => core);

const media = await import("./mediaSession");
const { keepScreenAwake } = await import("./wakeLock");

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("window title and media session", () => {
  let session: FakeMediaSession;
  beforeEach(() => {
    session = installMediaSession();
  });
  afterEach(removeMediaInterfaces);

  it("names the song in the title and the session, and goes back to the product name", () => {
    media.updateMediaMetadata(
      song("s1", { title: "Aleluia", artist: "Coral", thumbnail_url: "https://i.example/s1.jpg" }),
    );
    expect(document.title).toBe("Aleluia — Coral");
    expect(session.metadata).toMatchObject({
      title: "Aleluia",
      artist: "Coral",
      album: "Hymnarion",
      artwork: [{ src: "https://i.example/s1.jpg", sizes: "512x512", type: "image/jpeg" }],
    });
    media.updateMediaMetadata(song("s2", { thumbnail_url: null }));
    expect(session.metadata?.artwork).toEqual([]);
    media.updateMediaMetadata(null);
    expect(document.title).toBe("Hymnarion");
    expect(session.metadata).toBeNull();
  });

  it("sets the title also where the web view has no media session", () => {
    removeMediaInterfaces();
    media.updateMediaMetadata(song("s1", { title: "Aleluia", artist: "Coral" }));
    expect(document.title).toBe("Aleluia — Coral");
    expect(() => media.setMediaPositionState({ position: 1, duration: 2 })).not.toThrow();
    expect(
      media.bindMediaSessionActions({
        onPlay: vi.fn(),
        onPause: vi.fn(),
        onNext: vi.fn(),
        onPrev: vi.fn(),
        onSeek: vi.fn(),
      }),
    ).toBeTypeOf("function");
  });

  it.each([
    [
      { position: 30, duration: 0 },
      { position: 0, duration: 0 },
    ],
    [
      { position: 30, duration: Number.NaN },
      { position: 0, duration: 0 },
    ],
    [
      { position: 250, duration: 200 },
      { position: 200, duration: 200 },
    ],
    [
      { position: -3, duration: 200 },
      { position: 0, duration: 200 },
    ],
    [
      { position: 42.5, duration: 200 },
      { position: 42.5, duration: 200 },
    ],
  ])("a position state %j is sent as %j", (given, sent) => {
    media.setMediaPositionState(given);
    expect(session.setPositionState).toHaveBeenCalledWith({ ...sent, playbackRate: 1 });
  });

  it("ignores a refused position state", () => {
    session.setPositionState.mockImplementation(() => {
      throw new TypeError("bad state");
    });
    expect(() => media.setMediaPositionState({ position: 1, duration: 2 })).not.toThrow();
  });

  it("binds the five actions, ignores a seek without a time, and clears them all", () => {
    const handlers = { onPlay: vi.fn(), onPause: vi.fn(), onNext: vi.fn(), onPrev: vi.fn(), onSeek: vi.fn() };
    const clear = media.bindMediaSessionActions(handlers);
    expect([...session.handlers.keys()].sort()).toEqual(["nexttrack", "pause", "play", "previoustrack", "seekto"]);
    session.handlers.get("seekto")!({ action: "seekto" });
    session.handlers.get("seekto")!({ action: "seekto", seekTime: 61.5 });
    expect(handlers.onSeek.mock.calls).toEqual([[61.5]]);
    clear();
    expect(session.handlers.size).toBe(0);
  });
});

describe("screen wake lock", () => {
  afterEach(removeMediaInterfaces);

  it("playing, pausing and playing again acquires, releases and acquires", async () => {
    const lock = installWakeLock();
    const release = keepScreenAwake();
    await flush();
    release();
    await flush();
    expect(lock.released).toBe(1);
    keepScreenAwake()();
    await flush();
    expect(lock.request).toHaveBeenCalledTimes(2);
    expect(lock.request).toHaveBeenCalledWith("screen");
    // A lock that arrives after the effect ended is let go at once.
    expect(lock.released).toBe(2);
  });

  it("a refusal is retried when the document becomes visible, and reported once for the page", async () => {
    const lock = installWakeLock();
    lock.grant = false;
    const first = keepScreenAwake();
    await flush();
    document.dispatchEvent(new Event("visibilitychange"));
    await flush();
    first();
    const second = keepScreenAwake();
    await flush();
    second();
    expect(lock.request).toHaveBeenCalledTimes(3);
    expect(core.reportError).toHaveBeenCalledTimes(1);
    expect(core.reportError).toHaveBeenCalledWith(expect.any(DOMException), {
      feature: "audio",
      step: "wake-lock-acquire",
    });
    // Once ended, visibility no longer asks.
    document.dispatchEvent(new Event("visibilitychange"));
    expect(lock.request).toHaveBeenCalledTimes(3);
  });

  it("a held lock is not asked for again when the document becomes visible", async () => {
    const lock = installWakeLock();
    const release = keepScreenAwake();
    await flush();
    document.dispatchEvent(new Event("visibilitychange"));
    await flush();
    release();
    expect(lock.request).toHaveBeenCalledTimes(1);
  });
});
