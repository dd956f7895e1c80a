// The media pipeline's door: the only names other parts of the front end import.
export * as mediaTools from "./mediaTools";
export {
  DOWNLOAD_CANCELED,
  cleanupOrphanedAudio,
  deleteSongFile,
  downloadSong,
  ensureFfmpeg,
  exportSongToMp3,
  fetchYoutubeMetadata,
  findSongFile,
  getPreviewUrl,
  getSongFilename,
  isDownloaded,
  searchYoutube,
  startDownload,
} from "./mediaTools";
export { getAudioDir, listSongFiles, type OrphanCleanupResult, type SongFileLookup } from "./songFiles";
export type { DownloadHandle } from "./downloadRunner";
export { safeExportName } from "./mp3Export";
export type { YoutubeMetadata, YoutubeSearchResult } from "./videoLookup";
export { thumbnailUrl } from "./videoSite";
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
export {
  DURATION_WORKERS,
  backfillMissingDurations,
  backfillSongDuration,
  probeAudioUrl,
  probeBlobDuration,
  probeDuration,
  probeDurationWithAudioElement,
  reconcileDurations,
} from "./durations";
export {
  LOSSLESS_EXTS,
  LOSSY_EXTS,
  classifyAudioExt,
  compressToOpus,
  detectAudioFormat,
  isLosslessExt,
  type AudioFormat,
  type AudioKind,
} from "./audioFormat";
export {
  selectDownloadSummary,
  selectDownloadView,
  type DownloadSummary,
  type DownloadSummaryEntry,
  type DownloadView,
} from "./downloadViews";
export { DOCK_EXIT_MS, DownloadsDock, DownloadsDockRow } from "./components/DownloadsDock";
