// The song files: one file per downloaded song in the folder "audio" of the application's
// local data folder, named by the song id, a dot and the format's extension. Names with a
// further dot after the id and its dot (partial downloads, temporary files, compressed
// copies) are never a song's file. Nothing is cached: every call lists the folder again, so
// a file that a writer has just moved into place counts at once.
import { BaseDirectory, ensureYtDlpCommand, exists, join, readDir, remove, resolveDirectory } from "../platform";

/** The message with which a cancelled download fails. */
export const DOWNLOAD_CANCELED = "canceled";

export interface OrphanCleanupResult {
  deleted: number;
  /** The store does not measure removed files; always 0. */
  freedBytes: number;
}

const SONG_ID_LIKE = /^[0-9a-f-]{36}$/i;

/** Makes sure yt-dlp is installed; answers its path. Not memoised: the command answers at once when installed. */
export function ensureYtDlp(): Promise<string> {
  return ensureYtDlpCommand();
}

// The audio folder's path, joined once per data folder (the host resolves the data folder once).
let audioDir: { base: string; path: Promise<string> } | null = null;

export async function getAudioDir(): Promise<string> {
  const base = await resolveDirectory(BaseDirectory.AppLocalData);
  if (audioDir?.base !== base) {
    const joined = { base, path: join(base, "audio") };
    audioDir = joined;
    joined.path.catch(() => {
      if (audioDir === joined) audioDir = null;
    });
  }
  return audioDir.path;
}

/** The folder's entry names in listing order, or null when the folder does not exist. */
async function listAudioDir(dir: string): Promise<string[] | null> {
  if (!(await exists(dir))) return null;
  const entries = await readDir(dir);
  return entries.map((entry) => entry.name ?? "");
}

/** Finds a song's file path in one listing of the audio folder. */
export type SongFileLookup = (songId: string) => Promise<string | null>;

const noSongFiles: SongFileLookup = async () => null;

/**
 * Lists the audio folder once and answers a lookup over that listing, for work over many songs.
 * A song's file is "<id>.<ext>" with no further dot; the first such name in listing order counts.
 */
export function listSongFiles(): Promise<SongFileLookup> {
  // Callers of one turn (a page of 2,000 cards mounting) share one listing. It starts after the
  // last of them asked, so each still sees every file written before its own call.
  if (!sharedListing) {
    sharedListing = Promise.resolve().then(() => {
      sharedListing = null;
      return readSongFiles();
    });
  }
  return sharedListing;
}

let sharedListing: Promise<SongFileLookup> | null = null;

async function readSongFiles(): Promise<SongFileLookup> {
  try {
    const dir = await getAudioDir();
    const names = await listAudioDir(dir);
    if (!names) return noSongFiles;
    const byId = new Map<string, string>();
    for (const name of names) {
      const dot = name.lastIndexOf(".");
      if (dot >= 0 && !byId.has(name.slice(0, dot))) byId.set(name.slice(0, dot), name);
    }
    return async (songId) => {
      const name = byId.get(songId);
      return name === undefined ? null : join(dir, name);
    };
  } catch {
    return noSongFiles;
  }
}

export async function findSongFile(songId: string): Promise<string | null> {
  try {
    return await (
      await listSongFiles()
    )(songId);
  } catch {
    return null;
  }
}

/** The song file's path, else the path the file would have as an MP3 (which need not exist). */
export async function getSongFilename(songId: string): Promise<string> {
  const found = await findSongFile(songId);
  if (found) return found;
  return join(await getAudioDir(), `${songId}.mp3`);
}

export async function isDownloaded(songId: string): Promise<boolean> {
  return (await findSongFile(songId)) !== null;
}

export async function deleteSongFile(songId: string): Promise<void> {
  const path = await findSongFile(songId);
  if (path) await remove(path);
}

/** Removes every file of a song (partial, temporary and complete) after a failed or cancelled download. */
export async function cleanupOutput(songId: string): Promise<void> {
  try {
    const dir = await getAudioDir();
    const names = await listAudioDir(dir);
    if (!names) return;
    const prefix = `${songId}.`;
    for (const name of names) {
      if (!name.startsWith(prefix)) continue;
      try {
        await remove(await join(dir, name));
      } catch {
        // A file another writer still holds: the next clean-up gets it.
      }
    }
  } catch (e) {
    console.warn("[cleanupOutput] não foi possível limpar arquivos parciais:", e);
  }
}

/** Removes the files of songs that are not in knownIds; names that are not song-id-like are never touched. */
export async function cleanupOrphanedAudio(knownIds: Set<string>): Promise<OrphanCleanupResult> {
  const result: OrphanCleanupResult = { deleted: 0, freedBytes: 0 };
  try {
    const dir = await getAudioDir();
    const names = await listAudioDir(dir);
    if (!names) return result;
    for (const name of names) {
      const dot = name.indexOf(".");
      if (!name || dot < 1) continue;
      const id = name.slice(0, dot);
      if (!SONG_ID_LIKE.test(id) || knownIds.has(id)) continue;
      try {
        await remove(await join(dir, name));
        result.deleted += 1;
      } catch (e) {
        console.warn("[cleanupOrphanedAudio] não foi possível remover", name, e);
      }
    }
  } catch (e) {
    console.warn("[cleanupOrphanedAudio] erro varrendo diretório:", e);
  }
  return result;
}
