// The library page's filters: their state, how they are remembered per organisation, and which
// songs pass them.
import type { Song, SongType } from "../core";

export type DurationFilter = "short" | "medium" | "long";
export type RecentFilter = "7d" | "30d";

export interface LibraryFilterState {
  groupId: string | null;
  songType: SongType | null;
  duration: DurationFilter | null;
  recent: RecentFilter | null;
  backupPending: boolean;
}

export const DEFAULT_LIBRARY_FILTERS: LibraryFilterState = Object.freeze({
  groupId: null,
  songType: null,
  duration: null,
  recent: null,
  backupPending: false,
});

const FILTERS_KEY_PREFIX = "hymnarion_lib_filters_";
const DAY_MS = 86_400_000;
const SHORT_UNDER_S = 240;
const LONG_OVER_S = 360;

export function loadLibraryFilters(orgId: string | null | undefined): LibraryFilterState {
  if (!orgId) return { ...DEFAULT_LIBRARY_FILTERS };
  try {
    const text = localStorage.getItem(FILTERS_KEY_PREFIX + orgId);
    if (text === null) return { ...DEFAULT_LIBRARY_FILTERS };
    const stored: unknown = JSON.parse(text);
    if (!stored || typeof stored !== "object" || Array.isArray(stored)) return { ...DEFAULT_LIBRARY_FILTERS };
    return { ...DEFAULT_LIBRARY_FILTERS, ...(stored as Partial<LibraryFilterState>) };
  } catch {
    return { ...DEFAULT_LIBRARY_FILTERS };
  }
}

/** Stores the filters; the backup filter is never remembered across a reload. */
export function saveLibraryFilters(orgId: string | null | undefined, state: LibraryFilterState): void {
  if (!orgId) return;
  try {
    localStorage.setItem(FILTERS_KEY_PREFIX + orgId, JSON.stringify({ ...state, backupPending: false }));
  } catch {
    // A full or refused storage only loses the remembered choice.
  }
}

export function hasActiveFilters(state: LibraryFilterState): boolean {
  return (
    state.groupId !== null ||
    state.songType !== null ||
    state.duration !== null ||
    state.recent !== null ||
    state.backupPending
  );
}

function durationMatches(filter: DurationFilter, seconds: number | null): boolean {
  const s = seconds ?? 0;
  if (filter === "short") return s < SHORT_UNDER_S;
  if (filter === "medium") return s >= SHORT_UNDER_S && s <= LONG_OVER_S;
  return s > LONG_OVER_S;
}

export function applyLibraryFilters(
  songs: Song[],
  songGroups: Map<string, string[]>,
  state: LibraryFilterState,
  now: number = Date.now(),
): Song[] {
  const since = state.recent ? now - (state.recent === "7d" ? 7 : 30) * DAY_MS : null;
  return songs.filter((song) => {
    if (state.groupId !== null && !(songGroups.get(song.id) ?? []).includes(state.groupId)) return false;
    if (state.songType !== null && song.song_type !== state.songType) return false;
    if (state.duration !== null && !durationMatches(state.duration, song.duration_seconds)) return false;
    if (since !== null && !(Date.parse(song.created_at) >= since)) return false;
    if (state.backupPending && song.backup_status !== "failed") return false;
    return true;
  });
}

/** The search narrows by title or artist, case-insensitively. */
export function matchesSearch(song: Pick<Song, "title" | "artist">, search: string): boolean {
  if (!search) return true;
  const needle = search.toLowerCase();
  return (song.title ?? "").toLowerCase().includes(needle) || (song.artist ?? "").toLowerCase().includes(needle);
}
