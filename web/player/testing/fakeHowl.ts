// A stand-in for howler's Howl: records what the engine asks of it and lets a test play the
// parts of the browser (loading, the audio element's events, howler's own end and errors).
import type { HowlOptions } from "howler";

export class FakeAudioElement extends EventTarget {
  duration = Number.NaN;
  currentTime = 0;
  ended = false;

  /** A "timeupdate" at a position. */
  timeUpdate(at: number, ended = false): void {
    this.currentTime = at;
    this.ended = ended;
    this.dispatchEvent(new Event("timeupdate"));
  }
}

export class FakeHowl {
  static instances: FakeHowl[] = [];
  static last(): FakeHowl {
    const howl = FakeHowl.instances.at(-1);
    if (!howl) throw new Error("no Howl was made");
    return howl;
  }

  readonly options: HowlOptions;
  _duration = 0;
  _sprite: Record<string, [number, number]> = {};
  _sounds = [{ _node: new FakeAudioElement() }];
  calls: string[] = [];
  playing = false;
  position = 0;
  vol: number;
  loaded = false;
  #once = new Map<string, (() => void)[]>();

  constructor(options: HowlOptions) {
    this.options = options;
    this.vol = options.volume ?? 1;
    this.playing = !!options.autoplay;
    FakeHowl.instances.push(this);
  }

  get node(): FakeAudioElement {
    return this._sounds[0]._node;
  }

  once(event: string, fn: () => void): this {
    this.#once.set(event, [...(this.#once.get(event) ?? []), fn]);
    return this;
  }

  seek(seconds?: number): number | this {
    if (seconds === undefined) return this.position;
    this.calls.push(`seek ${seconds}`);
    this.position = seconds;
    this.node.currentTime = seconds;
    return this;
  }

  duration(): number {
    return this._duration;
  }

  volume(v?: number): number | this {
    if (v === undefined) return this.vol;
    this.vol = v;
    this.calls.push(`volume ${v}`);
    return this;
  }

  play(): number {
    this.calls.push("play");
    this.playing = true;
    if (this.loaded) this.options.onplay?.(1);
    return 1;
  }

  pause(): this {
    this.calls.push("pause");
    this.playing = false;
    return this;
  }

  stop(): this {
    this.calls.push("stop");
    this.playing = false;
    return this;
  }

  unload(): null {
    this.calls.push("unload");
    return null;
  }

  // What the browser and howler do, played by the test.

  /** The file loaded and decoded to `seconds`. */
  load(seconds: number): void {
    this._duration = seconds;
    this._sprite.__default = [0, seconds * 1000];
    this.node.duration = seconds;
    this.loaded = true;
    for (const fn of this.#once.get("load") ?? []) fn();
    this.#once.delete("load");
    // Howler starts an autoplaying sound once it has loaded.
    if (this.playing) this.options.onplay?.(1);
  }

  /** The position the engine reads, as the element plays. */
  at(seconds: number): void {
    this.position = seconds;
    this.node.currentTime = seconds;
  }

  howlerEnd(): void {
    this.playing = false;
    this.options.onend?.(1);
  }

  elementEnded(): void {
    this.node.ended = true;
    this.node.dispatchEvent(new Event("ended"));
  }

  loadError(message: unknown = "MEDIA_ERR_SRC_NOT_SUPPORTED"): void {
    this.options.onloaderror?.(1, message);
  }

  playError(message: unknown = "NotAllowedError"): void {
    this.options.onplayerror?.(1, message);
  }
}

/** The module that replaces "howler" in a test: `vi.mock("howler", () => fakeHowler)`. */
export const fakeHowler = { Howl: FakeHowl, Howler: { html5PoolSize: 10, volume: () => 1 } };
