// What the player is doing: the current song, the service it is played from and that service's
// queue. It holds no audio: whoever changes what is heard calls the audio engine and this store.
import { create } from "zustand";
import type { Playlist, Song } from "../../core";

/**
 * A song as it stands in a service's queue. A song may stand in two sections of one service;
 * the section tells the two entries apart, so the queue keeps its place by entry, not by song.
 */
export type QueueSong = Song & { section_id?: string | null };

export interface QueueContext {
  playlist: Playlist;
  songs: QueueSong[];
  /** Index of the started song in `songs`. */
  position: number;
}

export interface PlayerState {
  currentSong: QueueSong | null;
  currentPlaylist: Playlist | null;
  playlistSongs: QueueSong[];
  playlistPosition: number | null;
  isPlaying: boolean;
  /** Seconds, as last polled by the player bar. */
  position: number;
  /** 0 to 1; 0 while muted. */
  volume: number;
  autoplay: boolean;
  play: (song: QueueSong, context?: QueueContext) => void;
  pause: () => void;
  resume: () => void;
  setPosition: (seconds: number) => void;
  setVolume: (volume: number) => void;
  setAutoplay: (autoplay: boolean) => void;
  setPlaylistSongs: (songs: QueueSong[]) => void;
  nextInPlaylist: () => QueueSong | undefined;
  wrapToFirstInPlaylist: () => QueueSong | undefined;
  previousInPlaylist: () => QueueSong | undefined;
}

const sectionOf = (song: QueueSong | null | undefined) => song?.section_id ?? null;

/** The section of the entry being played: the queue's entry when it is the current song's. */
function currentSection(state: PlayerState): string | null {
  const { currentSong, playlistSongs, playlistPosition } = state;
  const entry = playlistPosition === null ? undefined : playlistSongs[playlistPosition];
  if (entry && currentSong && entry.id === currentSong.id) return sectionOf(entry);
  return sectionOf(currentSong);
}

/** Where the current entry stands in a new queue: same song in the same section, else the song. */
function findCurrentEntry(state: PlayerState, songs: QueueSong[]): number | null {
  const song = state.currentSong;
  if (!song) return null;
  const section = currentSection(state);
  let index = songs.findIndex((entry) => entry.id === song.id && sectionOf(entry) === section);
  if (index < 0) index = songs.findIndex((entry) => entry.id === song.id);
  return index < 0 ? null : index;
}

export const usePlayerStore = create<PlayerState>()((set, get) => ({
  currentSong: null,
  currentPlaylist: null,
  playlistSongs: [],
  playlistPosition: null,
  isPlaying: false,
  position: 0,
  volume: 1,
  autoplay: false,

  play: (song, context) =>
    set({
      currentSong: song,
      isPlaying: true,
      position: 0,
      currentPlaylist: context?.playlist ?? null,
      playlistSongs: context?.songs ?? [],
      playlistPosition: context ? context.position : null,
    }),
  pause: () => set({ isPlaying: false }),
  resume: () => set({ isPlaying: true }),
  setPosition: (position) => set({ position }),
  setVolume: (volume) => set({ volume }),
  setAutoplay: (autoplay) => set({ autoplay }),

  setPlaylistSongs: (songs) =>
    set((state) => ({ playlistSongs: songs, playlistPosition: findCurrentEntry(state, songs) })),

  nextInPlaylist: () => {
    const { playlistPosition, playlistSongs, currentPlaylist } = get();
    const index = playlistPosition === null ? (currentPlaylist ? 0 : -1) : playlistPosition + 1;
    if (index < 0 || index >= playlistSongs.length) return undefined;
    const next = playlistSongs[index];
    set({ playlistPosition: index, currentSong: next });
    return next;
  },

  wrapToFirstInPlaylist: () => {
    const first = get().playlistSongs[0];
    if (!first) return undefined;
    set({ playlistPosition: 0, currentSong: first, position: 0 });
    return first;
  },

  previousInPlaylist: () => {
    const { playlistPosition, playlistSongs } = get();
    if (playlistPosition === null || playlistPosition === 0) return undefined;
    const previous = playlistSongs[playlistPosition - 1];
    if (!previous) return undefined;
    set({ playlistPosition: playlistPosition - 1, currentSong: previous });
    return previous;
  },
}));
