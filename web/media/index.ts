// The media pipeline's door: the only names other parts of the front end import.
export {
  DOWNLOAD_CANCELED,
  cleanupOrphanedAudio,
  deleteSongFile,
  findSongFile,
  getSongFilename,
  isDownloaded,
  type OrphanCleanupResult,
} from "./songFiles";
