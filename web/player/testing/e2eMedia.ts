// The song-file store as the end-to-end player page stands it in: song files are "<id>.mp3" in
// the audio folder the test prepared, which also names the songs whose files it made.

declare global {
  interface Window {
    hymAudioDir: string;
    hymSongFiles: string[];
  }
}

export async function getSongFilename(songId: string): Promise<string> {
  return `${window.hymAudioDir}/${songId}.mp3`;
}

export async function isDownloaded(songId: string): Promise<boolean> {
  return window.hymSongFiles.includes(songId);
}

export async function backfillSongDuration(): Promise<null> {
  return null;
}
