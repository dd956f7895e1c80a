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
export { downloadSong, startDownload, type DownloadHandle } from "./downloadRunner";
export { ensureFfmpeg, exportSongToMp3, safeExportName } from "./mp3Export";
export {
  DOWNLOAD_RETRY_DELAYS_MS,
  MAX_DOWNLOAD_RETRIES,
  classifyDownloadError,
  useDownloadQueueStore,
  type DownloadEntry,
  type DownloadErrorKind,
  type DownloadQueueState,
  type DownloadState,
} from "./downloadQueue";
