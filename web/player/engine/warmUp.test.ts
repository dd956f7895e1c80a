import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as core from "../testing/fakeCore";
import { fakeHowler } from "../testing/fakeHowl";

vi.mock("howler", () => fakeHowler);
vi.mock("../../core", () => import("../testing/fakeCore"));
vi.mock("../../platform", () => ({ convertFileSrc: (path: string) => `http://127.0.0.1:9/t${path}` }));

/** Each element the warm-up makes, with what it was when its play was asked for. */
let made: { node: HTMLAudioElement; atPlay: { muted: boolean; volume: number; src: string } | null }[] = [];
let refusePlay = false;
const blobs: Blob[] = [];
const revoked: string[] = [];

/** A fresh program start: the warm-up's, the engine's and the stores' modules anew. */
async function boot() {
  vi.resetModules();
  const engine = await import("./audioEngine");
  const { usePlayerStore } = await import("../store/usePlayerStore");
  const { warmUpAudio } = await import("./warmUp");
  return { engine, usePlayerStore, warmUpAudio };
}

describe("audio warm-up", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.clearAllMocks();
    made = [];
    refusePlay = false;
    blobs.length = 0;
    revoked.length = 0;
    const RealAudio = window.Audio;
    vi.stubGlobal(
      "Audio",
      class extends RealAudio {
        constructor() {
          super();
          const entry: (typeof made)[number] = { node: this, atPlay: null };
          made.push(entry);
          this.play = () => {
            entry.atPlay = { muted: this.muted, volume: this.volume, src: this.getAttribute("src") ?? "" };
            return refusePlay ? Promise.reject(new DOMException("refused", "NotAllowedError")) : Promise.resolve();
          };
          this.pause = () => {};
          this.load = () => {};
        }
      },
    );
    Object.assign(URL, {
      createObjectURL: (blob: Blob) => {
        blobs.push(blob);
        return `blob:http://app/warm-${blobs.length}`;
      },
      revokeObjectURL: (url: string) => revoked.push(url),
    });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    Reflect.deleteProperty(URL, "createObjectURL");
    Reflect.deleteProperty(URL, "revokeObjectURL");
  });

  it("plays a silent MP3 once, muted at no volume, and is no song, no play and no usage event", async () => {
    const { engine, usePlayerStore, warmUpAudio } = await boot();
    const before = usePlayerStore.getState();
    warmUpAudio();
    warmUpAudio();

    expect(made).toHaveLength(1);
    expect(made[0].atPlay).toEqual({ muted: true, volume: 0, src: "blob:http://app/warm-1" });
    expect(blobs).toHaveLength(1);
    expect(blobs[0].type).toBe("audio/mpeg");
    made[0].node.dispatchEvent(new Event("ended"));
    expect(usePlayerStore.getState()).toBe(before);
    expect(engine.isAudioStarted()).toBe(false);
    expect(engine.hasSong()).toBe(false);
    expect([engine.getPosition(), engine.getDuration()]).toEqual([0, 0]);
    for (const fn of [core.trackEvent, core.startPlaybackSession, core.tickPlaybackSession, core.reportError]) {
      expect(fn).not.toHaveBeenCalled();
    }
  });

  it.each([
    ["it ends", (node: HTMLAudioElement) => node.dispatchEvent(new Event("ended"))],
    ["it fails", (node: HTMLAudioElement) => node.dispatchEvent(new Event("error"))],
    ["it never ends", () => vi.advanceTimersByTime(5000)],
  ])("lets go of its element and its clip when %s", async (_case, finish) => {
    const { warmUpAudio } = await boot();
    warmUpAudio();
    const { node } = made[0];
    expect(node.getAttribute("src")).toBe("blob:http://app/warm-1");
    finish(node);
    expect(node.hasAttribute("src")).toBe(false);
    expect(revoked).toEqual(["blob:http://app/warm-1"]);
  });

  it("lets go of its element when the play is refused", async () => {
    refusePlay = true;
    const { warmUpAudio } = await boot();
    warmUpAudio();
    await vi.waitFor(() => expect(revoked).toEqual(["blob:http://app/warm-1"]));
    expect(made[0].node.hasAttribute("src")).toBe(false);
  });

  it("makes nothing once a song has been given to the engine", async () => {
    const { engine, warmUpAudio } = await boot();
    engine.playSongFile("/data/audio/s1.mp3", { songId: "s1" });
    warmUpAudio();
    expect(made).toHaveLength(0);
    expect(blobs).toHaveLength(0);
  });
});
