// Which audio files are lossless (backed up only after compression to Opus), which are lossy
// (backed up as they are) and which are not supported; recognising a picked file by its first
// bytes; and the compression itself.
import { fileTypeFromBuffer } from "file-type";
import { Command } from "../platform";
import { ensureFfmpeg } from "./mp3Export";

export type AudioKind = "lossless" | "lossy" | "unsupported";

export interface AudioFormat {
  kind: AudioKind;
  /** The extension in lower case, without a dot. */
  ext: string;
}

export const LOSSLESS_EXTS: ReadonlySet<string> = new Set(["wav", "flac", "aiff", "aif"]);
export const LOSSY_EXTS: ReadonlySet<string> = new Set(["mp3", "m4a", "aac", "ogg", "opus"]);

export function isLosslessExt(ext: string): boolean {
  return LOSSLESS_EXTS.has(ext.toLowerCase());
}

export function classifyAudioExt(ext: string): AudioFormat {
  const lower = ext.toLowerCase();
  const kind: AudioKind = LOSSLESS_EXTS.has(lower) ? "lossless" : LOSSY_EXTS.has(lower) ? "lossy" : "unsupported";
  return { kind, ext: lower };
}

/** The format of a file from its first bytes (the add-song dialog passes 4,096), or null when unrecognised. */
export async function detectAudioFormat(head: Uint8Array): Promise<AudioFormat | null> {
  // A copy in this page's own Uint8Array: the kit refuses byte arrays made elsewhere (a worker, a frame).
  const type = await fileTypeFromBuffer(new Uint8Array(head));
  return type ? classifyAudioExt(type.ext) : null;
}

/** Encodes a file as Opus at 160 kbit/s into outputPath, replacing what is there. */
export async function compressToOpus({
  inputPath,
  outputPath,
}: {
  inputPath: string;
  outputPath: string;
}): Promise<void> {
  await ensureFfmpeg();
  const result = await Command.create("ffmpeg", [
    "-i",
    inputPath,
    "-c:a",
    "libopus",
    "-b:a",
    "160k",
    "-vbr",
    "on",
    "-application",
    "audio",
    "-y",
    outputPath,
  ]).execute();
  if (result.code !== 0) throw new Error(`Falha ao comprimir áudio: ${result.stderr || "ffmpeg failed"}`);
}
