// Opens the two song dialogs from any screen and announces every change of the local song data.
import { create } from "zustand";
import type { Song } from "../core/types";

/** One section of one service that a newly added song is placed in. */
export interface AddSongContext {
  playlistId: string;
  sectionId: string | null;
  groupId: string | null;
  sectionLabel: string | null;
}

interface LibraryUiState {
  showAddSong: boolean;
  addSongContext: AddSongContext | null;
  /** Change counter of the local song data: watchers reload whenever it changes. */
  librarySeed: number;
  songToEdit: Song | null;
  songToEditGroups: string[];
  openAddSong: (context?: AddSongContext | null) => void;
  closeAddSong: () => void;
  bumpLibrary: () => void;
  openEditSong: (song: Song, groupIds: string[]) => void;
  closeEditSong: () => void;
}

export const useLibraryUiStore = create<LibraryUiState>()((set) => ({
  showAddSong: false,
  addSongContext: null,
  librarySeed: 0,
  songToEdit: null,
  songToEditGroups: [],
  openAddSong: (context) => set({ showAddSong: true, addSongContext: context ?? null }),
  closeAddSong: () => set({ showAddSong: false, addSongContext: null }),
  bumpLibrary: () => set((state) => ({ librarySeed: state.librarySeed + 1 })),
  openEditSong: (song, groupIds) => set({ songToEdit: song, songToEditGroups: groupIds }),
  closeEditSong: () => set({ songToEdit: null, songToEditGroups: [] }),
}));
