// The audio engine: one song file at a time through howler's HTML5 audio, served by the host's
// asset server. It reports each end of a play-through once, keeps the listening record of the
// song current and records the usage events. It knows nothing of queues or the player store.
import { Howl, Howler } from "howler";
import {
  endPlaybackSession,
  flushAnalyticsQueue,
  getSessionPlayedSeconds,
  reportError,
  startPlaybackSession,
  tickPlaybackSession,
  trackEvent,
} from "../../core";
import { create } from "zustand";
import { convertFileSrc } from "../../platform";

Howler.html5PoolSize = 25;

/** Seconds before the element's end at which a "timeupdate" already counts as the end. */
const END_TOLERANCE_S = 0.15;
/** A song stopped after more seconds than this is reported as stopped. */
const STOPPED_MIN_SECONDS = 5;

export interface PlayOptions {
  /** Called once per play-through when the song ends. */
  onEnd?: () => void;
  /** 0 to 1; 1 when absent. */
  volume?: number;
  /** The song's stored duration in seconds; used only when it is a finite number above 0. */
  durationOverride?: number | null;
  songId?: string | null;
  /** The service the song is played from; absent outside a service. */
  playlistId?: string | null;
}

export interface PlaybackFailure {
  songId: string | null;
  playlistId: string | null;
  step: "load" | "play";
}

// What howler keeps inside a Howl that the engine reads or overrides.
interface HowlInternals {
  _duration: number;
  _sprite: Record<string, [number, number]>;
  _sounds: { _node?: HTMLAudioElement }[];
}

let currentHowl: Howl | null = null;
let currentSrc: string | null = null;
let currentFormat: string[] = ["mp3"];
let currentPlayOptions: PlayOptions | null = null;
let trackedSongId: string | null = null;
let trackedPlaylistId: string | null = null;
let trackedEnded = false;

// The current Howl's play-through: whether its end has been signalled, whether it failed, and
// how to take the engine's listeners off its audio element (howler hands elements on to later
// Howls through its pool).
let playthroughEnded = false;
let playthroughFailed = false;
let detachElement: (() => void) | null = null;
// Whether the current Howl has loaded (before that its pooled element may still hold the time of
// the song it played last) and whether its audio has started to sound.
let loaded = false;

/** Whether the current song's audio has started to sound; a new or reloaded file has not. */
export const useAudioStarted = create<{ started: boolean }>()(() => ({ started: false }));

const failureListeners = new Set<(failure: PlaybackFailure) => void>();

/** Howler's format name for a file, from its extension. */
export function howlFormatForPath(filePath: string): string {
  const ext = /\.([a-z0-9]+)$/.exec(filePath.toLowerCase())?.[1];
  if (!ext) return "mp3";
  if (ext === "m4a" || ext === "mp4" || ext === "aac") return "m4a";
  if (ext === "webm" || ext === "opus") return "webm";
  return ext;
}

/** Listens to files that cannot be loaded or played; returns the function that stops it. */
export function onPlaybackFailure(listener: (failure: PlaybackFailure) => void): () => void {
  failureListeners.add(listener);
  return () => failureListeners.delete(listener);
}

export const isAudioStarted = (): boolean => useAudioStarted.getState().started;

/** Whether a song file has been given to the engine since the program started. */
export const hasSong = (): boolean => currentSrc !== null;

function setAudioStarted(started: boolean): void {
  if (isAudioStarted() !== started) useAudioStarted.setState({ started });
}

function signalEnd(howl: Howl): void {
  if (howl !== currentHowl || playthroughEnded || playthroughFailed) return;
  playthroughEnded = true;
  trackedEnded = true;
  currentPlayOptions?.onEnd?.();
}

/**
 * The end of the current play-through as another detector found it (the player bar's poll, for
 * a stored duration shorter than the audio). Shares the engine's once-per-play-through gate, so
 * the two detectors give one end.
 */
export function signalEndOfSong(): void {
  if (currentHowl) signalEnd(currentHowl);
}

function fail(howl: Howl, step: PlaybackFailure["step"], error: unknown): void {
  if (howl !== currentHowl || playthroughFailed) return;
  playthroughFailed = true;
  reportError(error, { feature: "audio", step });
  const failure = { songId: trackedSongId, playlistId: trackedPlaylistId, step };
  for (const listener of [...failureListeners]) listener(failure);
}

function watchElement(howl: Howl, durationOverride: number | null | undefined): void {
  if (howl !== currentHowl) return;
  loaded = true;
  const internals = howl as unknown as HowlInternals;
  if (typeof durationOverride === "number" && Number.isFinite(durationOverride) && durationOverride > 0) {
    internals._duration = durationOverride;
    internals._sprite.__default = [0, durationOverride * 1000];
  }
  const node = internals._sounds[0]?._node;
  if (!node) return;
  const onEnded = () => signalEnd(howl);
  const onTimeUpdate = () => {
    if (node.ended) {
      signalEnd(howl);
      return;
    }
    if (Number.isFinite(node.duration) && node.duration > 0 && node.currentTime >= node.duration - END_TOLERANCE_S) {
      signalEnd(howl);
    }
    void tickPlaybackSession(node.currentTime);
  };
  node.addEventListener("ended", onEnded);
  node.addEventListener("timeupdate", onTimeUpdate);
  detachElement = () => {
    node.removeEventListener("ended", onEnded);
    node.removeEventListener("timeupdate", onTimeUpdate);
  };
}

function createHowl(src: string, format: string[], options: PlayOptions): Howl {
  const howl: Howl = new Howl({
    src: [src],
    format,
    html5: true,
    autoplay: true,
    volume: options.volume ?? 1,
    onend: () => signalEnd(howl),
    onloaderror: (_id, error) => fail(howl, "load", error),
    onplayerror: (_id, error) => fail(howl, "play", error),
    onplay: () => {
      if (howl === currentHowl) setAudioStarted(true);
    },
  });
  howl.once("load", () => watchElement(howl, options.durationOverride));
  return howl;
}

function releaseCurrentHowl(): void {
  detachElement?.();
  detachElement = null;
  const howl = currentHowl;
  currentHowl = null;
  if (howl) {
    howl.stop();
    howl.unload();
  }
}

function install(howl: Howl): Howl {
  currentHowl = howl;
  playthroughEnded = false;
  playthroughFailed = false;
  loaded = false;
  setAudioStarted(false);
  return howl;
}

/** Starts a song file; it plays as soon as it can. `filePath` is the song's local file. */
export function playSongFile(filePath: string, options: PlayOptions = {}): Howl {
  reportStopIfPlayed();
  releaseCurrentHowl();
  trackedSongId = options.songId ?? null;
  trackedPlaylistId = options.playlistId ?? null;
  trackedEnded = false;
  if (trackedSongId) {
    trackEvent("song_played", { songId: trackedSongId, playlistId: trackedPlaylistId });
    void startPlaybackSession(trackedSongId, trackedPlaylistId);
  }
  const src = convertFileSrc(filePath);
  const format = [howlFormatForPath(filePath)];
  currentSrc = src;
  currentFormat = format;
  currentPlayOptions = options;
  // Howler fires its events on later turns, so the Howl is current before any of them.
  return install(createHowl(src, format, options));
}

/** Plays the current song again from the start (repeat one): no event, the same record. */
export function restartCurrentSong(volume: number): void {
  if (!currentSrc) return;
  releaseCurrentHowl();
  const options = { ...currentPlayOptions, volume };
  install(createHowl(currentSrc, currentFormat, options));
}

/** The position in seconds; 0 until the file has loaded or sounds. */
export function getPosition(): number {
  if (!loaded && !isAudioStarted()) return 0;
  const position = currentHowl?.seek();
  return typeof position === "number" && Number.isFinite(position) ? position : 0;
}

/** The stored duration when one was given, else the decoded one; 0 before loading. */
export function getDuration(): number {
  const duration = currentHowl?.duration();
  return typeof duration === "number" && Number.isFinite(duration) ? duration : 0;
}

export function setAudioVolume(volume: number): void {
  currentHowl?.volume(volume);
}

/** Moves the position; a seek after the end starts a new play-through from there. */
export function seekAudio(seconds: number): void {
  if (!currentHowl) return;
  playthroughEnded = false;
  currentHowl.seek(seconds);
}

export function pauseAudio(): void {
  currentHowl?.pause();
}

/**
 * Plays on; after an end, whichever detector found it, the song plays again from the start.
 * A file that failed is loaded again: it plays, or fails again as a failure.
 */
export function resumeAudio(): void {
  if (!currentHowl) return;
  if (playthroughFailed && currentSrc) {
    const volume = currentHowl.volume();
    releaseCurrentHowl();
    install(createHowl(currentSrc, currentFormat, { ...currentPlayOptions, volume }));
    return;
  }
  if (playthroughEnded) {
    playthroughEnded = false;
    currentHowl.seek(0);
  }
  currentHowl.play();
}

/** Reports the stop of the tracked song when it played long enough, and closes its record. */
export function reportStopIfPlayed(): void {
  if (!trackedSongId) return;
  let played = getSessionPlayedSeconds();
  if (played === 0) played = Math.round(getPosition());
  if (!trackedEnded && played > STOPPED_MIN_SECONDS) {
    trackEvent("song_stopped", {
      songId: trackedSongId,
      playlistId: trackedPlaylistId,
      metadata: { played_seconds: played },
    });
  }
  void endPlaybackSession();
}

/** Called when the window is about to unload. */
export async function flushPlaybackOnUnload(): Promise<void> {
  reportStopIfPlayed();
  await flushAnalyticsQueue();
}
