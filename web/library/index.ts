// The song library's door: the only names other parts of the front end import.
export { useLibraryUiStore, type AddSongContext } from "./useLibraryUiStore";
export { SongCard, type SongCardContext, type SongCardProps } from "./components/SongCard";
export { SongMenu, type SongMenuProps } from "./components/SongMenu";
export {
  DownloadStateButton,
  type DownloadButtonState,
  type DownloadStateButtonProps,
} from "./components/DownloadStateButton";
export { fetchSongFile, subscribeRestored, useCloudRestoreStore } from "./cloudRestore";
export { ProgressRing } from "./components/ProgressRing";
export { BackupStatusBadge, PlayButton, SongTypeBadge } from "./components/SongBadges";
export { BACKUP_BADGES, SONG_TYPE_BADGES } from "./songBadges";
export { LibraryPage } from "./pages/LibraryPage";
export {
  applyLibraryFilters,
  DEFAULT_LIBRARY_FILTERS,
  hasActiveFilters,
  loadLibraryFilters,
  saveLibraryFilters,
  type LibraryFilterState,
} from "./filters";
export { AddSongModal } from "./addSong/AddSongModal";
export { EditSongModal } from "./editSong/EditSongModal";
