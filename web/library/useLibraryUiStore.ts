// Opens the two song dialogs from any screen and announces every change of the local song data.
// The seed follows the data core's mirror revision, so passes and local writes both reach it.
import { create } from "zustand";
import { bumpMirrorRevision, subscribeMirrorRevision, type Song } from "../core";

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
  /** Change counter of the local song data (0 at load): watchers reload whenever it changes. */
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
  // Raising the mirror's revision raises the seed through the subscription below.
  bumpLibrary: () => bumpMirrorRevision(),
  openEditSong: (song, groupIds) => set({ songToEdit: song, songToEditGroups: groupIds }),
  closeEditSong: () => set({ songToEdit: null, songToEditGroups: [] }),
}));

subscribeMirrorRevision(() => useLibraryUiStore.setState((state) => ({ librarySeed: state.librarySeed + 1 })));
