// The media tools: the thirteen operations through which the rest of the front end fetches,
// finds, exports and looks up song audio. The shell loads this module lazily.
export {
  DOWNLOAD_CANCELED,
  cleanupOrphanedAudio,
  deleteSongFile,
  findSongFile,
  getSongFilename,
  isDownloaded,
} from "./songFiles";
export { downloadSong, startDownload } from "./downloadRunner";
export { ensureFfmpeg, exportSongToMp3 } from "./mp3Export";
export { fetchYoutubeMetadata, getPreviewUrl, searchYoutube } from "./videoLookup";
