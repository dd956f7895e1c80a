// The ffmpeg front of the media tools: the one gate that has ffmpeg installed before any run of
// it, and the export of a song's file as an MP3 into the user's download folder.
import { reportError } from "../core";
import { BaseDirectory, Command, ensureFfmpegCommand, join, resolveDirectory } from "../platform";
import { findSongFile } from "./songFiles";

// The one ensure_ffmpeg call of the page, in flight or succeeded; emptied when it fails.
let ffmpegInstall: Promise<string> | null = null;

/** Makes sure ffmpeg is installed; callers share one command call. Rejects with the command's message string. */
export function ensureFfmpeg(): Promise<string> {
  if (ffmpegInstall) return ffmpegInstall;
  const install = ensureFfmpegCommand();
  ffmpegInstall = install;
  install.catch(() => {
    if (ffmpegInstall === install) ffmpegInstall = null;
  });
  return install;
}

/** Forgets a finished install, as a reload of the page does (tests only). */
export function forgetFfmpegInstall(): void {
  ffmpegInstall = null;
}

const RESERVED_NAME = /^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$/i;

/** A file stem from a song's title that the file systems of every desktop accept. */
export function safeExportName(title: string, fallback: string): string {
  const name = title
    .replace(/[/\\:*?<>|"]/g, "_")
    .replace(/[. ]{1,256}$/, "")
    .trim();
  if (!name) return fallback;
  return RESERVED_NAME.test(name) ? `_${name}` : name;
}

// Names tried before giving up; each try that finds the name taken costs one short ffmpeg start.
const MAX_NAME_TRIES = 1000;
// The longest file name the file systems take, in bytes of UTF-8.
const MAX_NAME_BYTES = 255;
const utf8 = new TextEncoder();

/**
 * The stem cut at a character boundary so that the longest name tried, with " (n)" and ".mp3",
 * fits the file system; a long title would otherwise fail on every try.
 */
export function fitExportStem(stem: string): string {
  let budget = MAX_NAME_BYTES - utf8.encode(` (${MAX_NAME_TRIES}).mp3`).length;
  if (utf8.encode(stem).length <= budget) return stem;
  let fitted = "";
  for (const character of stem) {
    budget -= utf8.encode(character).length;
    if (budget < 0) break;
    fitted += character;
  }
  return fitted;
}
const OUTPUT_EXISTS = /already exists\. Exiting\./;
const EXPORT_FAILED = "Não foi possível exportar a música. Tente novamente.";

/**
 * Writes the song's file as an MP3 into the download folder under a name from its title and
 * answers its path. An existing file is never overwritten: " (2)", " (3)"… go before ".mp3".
 */
export async function exportSongToMp3(songId: string, title: string): Promise<string> {
  const input = await findSongFile(songId);
  if (!input) throw new Error("Arquivo de áudio não encontrado. Baixe a música primeiro.");
  const folder = await resolveDirectory(BaseDirectory.Download);
  const stem = fitExportStem(safeExportName(title, songId));
  const outputFor = (n: number) => join(folder, n === 1 ? `${stem}.mp3` : `${stem} (${n}).mp3`);
  let output = await outputFor(1);
  await ensureFfmpeg();

  for (let n = 1; n <= MAX_NAME_TRIES; n++) {
    if (n > 1) output = await outputFor(n);
    // "-n" makes ffmpeg stop at once when the name is taken, so no file is ever replaced.
    const result = await Command.create("ffmpeg", [
      "-i",
      input,
      "-codec:a",
      "libmp3lame",
      "-qscale:a",
      "2",
      "-n",
      output,
    ]).execute();
    if (result.code === 0) return output;
    const stderr = result.stderr ?? "";
    if (OUTPUT_EXISTS.test(stderr)) continue;
    reportError(new Error(`ffmpeg failed: ${stderr.slice(-500)}`), { feature: "export-mp3", step: "ffmpeg-failed" });
    throw new Error(EXPORT_FAILED);
  }
  reportError(new Error(`ffmpeg failed: no free name for ${stem}.mp3`), {
    feature: "export-mp3",
    step: "ffmpeg-failed",
  });
  throw new Error(EXPORT_FAILED);
}
