// The song-file store as the end-to-end player page stands it in: song files are "<id>.<ext>" in
// the audio folder the test prepared, which also names the files it made.

declare global {
  interface Window {
    hymAudioDir: string;
    /** File names in the audio folder ("<id>.mp3"). */
    hymSongFiles: string[];
  }
}

const fileOf = (songId: string) => window.hymSongFiles.find((name) => name.startsWith(`${songId}.`));

export async function getSongFilename(songId: string): Promise<string> {
  return `${window.hymAudioDir}/${fileOf(songId) ?? `${songId}.mp3`}`;
}

export async function isDownloaded(songId: string): Promise<boolean> {
  return fileOf(songId) !== undefined;
}

export async function backfillSongDuration(): Promise<null> {
  return null;
}
