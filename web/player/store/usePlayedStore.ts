// Which songs have been played in each service, kept in local storage across restarts.
import { create } from "zustand";

export const PLAYED_STORAGE_KEY = "hymnarion_played_by_playlist";

/** Service id → ids of the songs played in it, each once, in the order they were marked. */
export type PlayedByPlaylist = Record<string, string[]>;

interface PlayedState {
  playedByPlaylist: PlayedByPlaylist;
  markPlayed: (playlistId: string, songId: string) => void;
  unmarkPlayed: (playlistId: string, songId: string) => void;
}

/**
 * Reads the stored marks. The text is edited by nobody but this store, yet it may be damaged:
 * only lists of song-id strings are kept, and everything else is dropped rather than trusted.
 */
export function loadPlayedMarks(storage?: Pick<Storage, "getItem">): PlayedByPlaylist {
  let parsed: unknown;
  try {
    // Reaching the web view's storage itself may throw where the page may not use it.
    const text = (storage ?? globalThis.localStorage)?.getItem(PLAYED_STORAGE_KEY);
    if (!text) return {};
    parsed = JSON.parse(text);
  } catch {
    return {};
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return {};
  const marks: PlayedByPlaylist = {};
  for (const [playlistId, value] of Object.entries(parsed)) {
    if (!Array.isArray(value) || playlistId === "__proto__") continue;
    const songIds = [...new Set(value.filter((id): id is string => typeof id === "string"))];
    if (songIds.length > 0) marks[playlistId] = songIds;
  }
  return marks;
}

function saveMarks(marks: PlayedByPlaylist): void {
  try {
    localStorage.setItem(PLAYED_STORAGE_KEY, JSON.stringify(marks));
  } catch {
    // The marks still change in memory; a full or missing storage only loses them at restart.
  }
}

export const usePlayedStore = create<PlayedState>()((set, get) => ({
  playedByPlaylist: loadPlayedMarks(),

  markPlayed: (playlistId, songId) => {
    const current = get().playedByPlaylist;
    const list = Object.hasOwn(current, playlistId) ? current[playlistId] : [];
    if (list.includes(songId)) return;
    const next = { ...current, [playlistId]: [...list, songId] };
    saveMarks(next);
    set({ playedByPlaylist: next });
  },

  unmarkPlayed: (playlistId, songId) => {
    const current = get().playedByPlaylist;
    const list = Object.hasOwn(current, playlistId) ? current[playlistId] : [];
    if (!list.includes(songId)) return;
    const next = { ...current };
    const remaining = list.filter((id) => id !== songId);
    if (remaining.length > 0) next[playlistId] = remaining;
    else delete next[playlistId];
    saveMarks(next);
    set({ playedByPlaylist: next });
  },
}));
