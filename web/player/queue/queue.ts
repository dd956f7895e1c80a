// What follows the end of a song (repeat, autoplay, stop), the manual skips through a service's
// queue, and moving on past a file that cannot be played.
import { endPlaybackSession, getSessionPlayedSeconds, reportError, startPlaybackSession, trackEvent } from "../../core";
import type { Playlist } from "../../core";
import { getSongFilename, isDownloaded } from "../../media";
import { toastError } from "../../shell";
import { onPlaybackFailure, pauseAudio, playSongFile, restartCurrentSong } from "../engine/audioEngine";
import { usePlayedStore } from "../store/usePlayedStore";
import { usePlayerStore, type PlayerState, type QueueSong } from "../store/usePlayerStore";

export type RepeatMode = "none" | "one" | "queue";

export const PLAY_FAILED_MESSAGE = "Não foi possível tocar esta música.";

// Mirrored from the player bar: its repeat control and the store's autoplay flag.
let repeatMode: RepeatMode = "none";
let autoplayEnabled = false;

export function setRepeatMode(mode: RepeatMode): void {
  repeatMode = mode;
}

export function setAutoplayEnabled(flag: boolean): void {
  autoplayEnabled = flag;
}

export function nextRepeatMode(mode: RepeatMode): RepeatMode {
  return mode === "none" ? "one" : mode === "one" ? "queue" : "none";
}

// Ends, skips and failures run one after another: each one looks up files between reading the
// queue and moving it, and two of them interleaved would move the queue past the song started.
let running: Promise<void> = Promise.resolve();

function inTurn(step: () => Promise<void>): Promise<void> {
  const next = running.then(step);
  running = next.catch(() => {});
  return next;
}

/** The entry that `nextInPlaylist` would make current, without moving the queue. */
function peekNext(state: PlayerState): QueueSong | undefined {
  const { playlistPosition, playlistSongs, currentPlaylist } = state;
  if (playlistPosition === null) return currentPlaylist ? playlistSongs[0] : undefined;
  return playlistSongs[playlistPosition + 1];
}

/** The entry that `previousInPlaylist` would make current. */
function peekPrevious(state: PlayerState): QueueSong | undefined {
  const { playlistPosition, playlistSongs } = state;
  if (playlistPosition === null || playlistPosition === 0) return undefined;
  return playlistSongs[playlistPosition - 1];
}

/**
 * Starts a song of a service's queue: its file at the player's volume, with its stored duration
 * and the queue's end handler; without a service given, the player's own once the file is found.
 * The caller then updates the store.
 */
export async function startSongOfQueue(song: QueueSong, given?: Playlist | null): Promise<void> {
  const path = await getSongFilename(song.id);
  const { volume, currentPlaylist } = usePlayerStore.getState();
  const service = given === undefined ? currentPlaylist : given;
  playSongFile(path, {
    onEnd: advanceQueue,
    volume,
    durationOverride: song.duration_seconds ?? undefined,
    songId: song.id,
    playlistId: service?.id ?? null,
  });
}

/** Starts the store's current song (the queue has already moved to it) and marks it playing. */
export async function startQueueSong(song: QueueSong, service: Playlist | null): Promise<void> {
  await startSongOfQueue(song, service);
  usePlayerStore.getState().resume();
}

async function stopPlayback(): Promise<void> {
  // The audio may still be running when the end was found by the stored duration.
  pauseAudio();
  await endPlaybackSession();
  usePlayerStore.getState().pause();
}

type Move = "next" | "wrap" | "previous";

/** The entry a move would make current, read from the queue as it stands now. */
function peek(move: Move, state: PlayerState): QueueSong | undefined {
  if (move === "next") return peekNext(state);
  if (move === "wrap") return state.playlistSongs[0];
  return peekPrevious(state);
}

function moveQueue(move: Move): void {
  const store = usePlayerStore.getState();
  if (move === "next") store.nextInPlaylist();
  else if (move === "wrap") store.wrapToFirstInPlaylist();
  else store.previousInPlaylist();
}

const sameEntry = (a: QueueSong | undefined, b: QueueSong) =>
  !!a && a.id === b.id && (a.section_id ?? null) === (b.section_id ?? null);

/** A failure to start a queue entry, with the entry it was. */
class QueueStartError extends Error {
  constructor(
    readonly target: QueueSong,
    readonly cause: unknown,
  ) {
    super(`could not start ${target.id}`);
  }
}

/**
 * Moves the queue and starts the entry it moves to, when its file is there. Answers "none"
 * without an entry, "missing" when its file is not downloaded and "moved away" when another song
 * became current during the lookup (the user's choice wins). When the service reloads during the
 * lookup and the move now leads elsewhere, the new entry is looked up instead. A failure to
 * start rejects with a QueueStartError.
 */
async function goTo(move: Move, leaving: QueueSong | null): Promise<"started" | "none" | "missing" | "moved away"> {
  for (let lookups = 0; lookups < 3; lookups++) {
    const target = peek(move, usePlayerStore.getState());
    if (!target) return "none";
    const downloaded = await isDownloaded(target.id);
    const state = usePlayerStore.getState();
    if (state.currentSong !== leaving) return "moved away";
    if (!sameEntry(peek(move, state), target)) continue;
    if (!downloaded) return "missing";
    moveQueue(move);
    try {
      await startQueueSong(target, state.currentPlaylist);
    } catch (error) {
      throw new QueueStartError(target, error);
    }
    return "started";
  }
  return "missing";
}

/** Reports a failed start under its step; answers nothing. */
function reportStartFailure(error: unknown, step: string, playlistId?: string | null): void {
  if (!(error instanceof QueueStartError)) throw error;
  const extras: Record<string, unknown> = { nextSongId: error.target.id };
  if (playlistId !== undefined) extras.playlistId = playlistId;
  reportError(error.cause, { feature: "audio", step, extras });
}

type EndSnapshot = Pick<PlayerState, "currentSong" | "currentPlaylist" | "volume" | "position">;

/** The played mark and "song_completed" of the song that ended, as the store names it at its end. */
function recordCompletion({ currentSong: song, currentPlaylist: service, position }: EndSnapshot): void {
  if (song && service) usePlayedStore.getState().markPlayed(service.id, song.id);
  if (!song) return;
  const session = getSessionPlayedSeconds();
  const played = session > 0 ? session : (song.duration_seconds ?? position);
  trackEvent("song_completed", {
    songId: song.id,
    playlistId: service?.id ?? null,
    metadata: { played_seconds: Math.round(played), duration_seconds: Math.round(song.duration_seconds ?? 0) },
  });
}

async function followEnd({ currentSong: song, currentPlaylist: service, volume }: EndSnapshot): Promise<void> {
  // A skip or a new start that ran before this turn has already chosen what plays.
  if (usePlayerStore.getState().currentSong !== song) return;

  if (repeatMode === "one") {
    await endPlaybackSession();
    restartCurrentSong(volume);
    if (song) await startPlaybackSession(song.id, service?.id ?? null);
    usePlayerStore.getState().setPosition(0);
    return;
  }

  if (repeatMode === "queue" || autoplayEnabled) {
    const move: Move = !peekNext(usePlayerStore.getState()) && repeatMode === "queue" ? "wrap" : "next";
    try {
      const outcome = await goTo(move, song);
      if (outcome === "started" || outcome === "moved away") return;
    } catch (error) {
      reportStartFailure(error, repeatMode === "queue" ? "queue-next" : "autoplay-next", service?.id ?? null);
    }
  }
  await stopPlayback();
}

/** The end handler of every song: marks it played, then repeats, moves on or stops. */
export function advanceQueue(): Promise<void> {
  const { currentSong, currentPlaylist, volume, position } = usePlayerStore.getState();
  const snapshot = { currentSong, currentPlaylist, volume, position };
  recordCompletion(snapshot);
  return inTurn(() => followEnd(snapshot));
}

async function skip(direction: "next" | "previous"): Promise<void> {
  try {
    await goTo(direction, usePlayerStore.getState().currentSong);
  } catch (error) {
    // The queue has already moved to the target: show it as not playing rather than playing.
    reportStartFailure(error, "skip");
    usePlayerStore.getState().pause();
  }
}

/** The next entry of the queue, when its file is there; no wrap, whatever the repeat mode. */
export function skipToNext(): Promise<void> {
  return inTurn(() => skip("next"));
}

/** The entry before the current one, when its file is there. */
export function skipToPrevious(): Promise<void> {
  return inTurn(() => skip("previous"));
}

/**
 * A file that cannot be played ends as a failure: one message, the player no longer shows it as
 * playing, and with autoplay the queue moves on to the next downloaded song.
 */
async function moveOnAfterFailure(songId: string | null): Promise<void> {
  const { currentSong: failed, currentPlaylist: service } = usePlayerStore.getState();
  if (!failed || failed.id !== songId) return;
  if (autoplayEnabled) {
    try {
      const outcome = await goTo("next", failed);
      if (outcome === "started" || outcome === "moved away") return;
    } catch (error) {
      reportStartFailure(error, "autoplay-next", service?.id ?? null);
    }
  }
  await stopPlayback();
}

onPlaybackFailure(({ songId }) => {
  toastError(PLAY_FAILED_MESSAGE);
  void inTurn(() => moveOnAfterFailure(songId));
});
