// The window title and the web view's media session: what the desktop's media controls show of
// the current song and what they can do. Every function does nothing where the interface lacks.
import type { Song } from "../../core";

export const APP_NAME = "Hymnarion";

export interface MediaSessionHandlers {
  onPlay: () => void;
  onPause: () => void;
  onNext: () => void;
  onPrev: () => void;
  onSeek: (seconds: number) => void;
}

export function getMediaSession(): MediaSession | undefined {
  return typeof navigator !== "undefined" && "mediaSession" in navigator ? navigator.mediaSession : undefined;
}

type MetadataSong = Pick<Song, "title" | "artist" | "thumbnail_url">;

export function updateMediaMetadata(song: MetadataSong | null): void {
  document.title = song ? `${song.title} \u2014 ${song.artist}` : APP_NAME;
  const session = getMediaSession();
  if (!session) return;
  if (!song) {
    session.metadata = null;
    return;
  }
  const artwork = song.thumbnail_url ? [{ src: song.thumbnail_url, sizes: "512x512", type: "image/jpeg" }] : [];
  session.metadata =
    typeof MediaMetadata === "function"
      ? new MediaMetadata({ title: song.title, artist: song.artist, album: APP_NAME, artwork })
      : null;
}

export function setMediaPlaybackState(state: MediaSessionPlaybackState): void {
  const session = getMediaSession();
  if (session) session.playbackState = state;
}

export function setMediaPositionState({ position, duration }: { position: number; duration: number }): void {
  const session = getMediaSession();
  if (!session || typeof session.setPositionState !== "function") return;
  const length = Number.isFinite(duration) && duration > 0 ? duration : 0;
  const at = Number.isFinite(position) ? Math.min(Math.max(position, 0), length) : 0;
  try {
    session.setPositionState({ duration: length, position: at, playbackRate: 1 });
  } catch {
    // The web view may refuse a state; the next poll sends a fresh one.
  }
}

const ACTIONS: MediaSessionAction[] = ["play", "pause", "nexttrack", "previoustrack", "seekto"];

function setHandler(
  session: MediaSession,
  action: MediaSessionAction,
  handler: MediaSessionActionHandler | null,
): void {
  try {
    session.setActionHandler(action, handler);
  } catch {
    // An action the web view does not know.
  }
}

/** Sets the five action handlers; returns the function that clears them. */
export function bindMediaSessionActions(handlers: MediaSessionHandlers): () => void {
  const session = getMediaSession();
  if (!session) return () => {};
  setHandler(session, "play", () => handlers.onPlay());
  setHandler(session, "pause", () => handlers.onPause());
  setHandler(session, "nexttrack", () => handlers.onNext());
  setHandler(session, "previoustrack", () => handlers.onPrev());
  setHandler(session, "seekto", (details) => {
    if (typeof details.seekTime === "number" && Number.isFinite(details.seekTime)) handlers.onSeek(details.seekTime);
  });
  return () => {
    for (const action of ACTIONS) setHandler(session, action, null);
  };
}
