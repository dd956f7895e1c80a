// What the file tab accepts: an audio file of at most 1 GiB whose content is a format we keep,
// and, with a connected cloud account, room for its backup copy.
import { blobBytes } from "./blobBytes";
import type { AudioFormat } from "../../media";

const AUDIO_EXTS = ["mp3", "m4a", "aac", "wav", "flac", "aiff", "aif", "ogg", "opus"];
export const AUDIO_ACCEPT = AUDIO_EXTS.map((ext) => `.${ext}`).join(",");
export const AUDIO_ACCEPT_MIME = "audio/*";
export const MAX_UPLOAD_BYTES = 1_073_741_824;
export const SNIFF_BYTES = 4096;
const MIB = 1_048_576;
const BACKUP_ROOM_FACTOR = 1.5;

export const FILE_TOO_LARGE = "Arquivo grande demais. Limite: 1 GB.";

export function isAllowedAudioFile(file: { name: string; type: string }): boolean {
  const name = file.name.toLowerCase();
  const dot = name.lastIndexOf(".");
  const ext = dot >= 0 ? name.slice(dot + 1) : "";
  return AUDIO_EXTS.includes(ext) || (file.type ?? "").startsWith("audio/");
}

/** A file size in MB with one decimal, written with the decimal comma: "0,3 MB". */
export function formatFileSize(bytes: number): string {
  return `${(bytes / MIB).toFixed(1).replace(".", ",")} MB`;
}

export function unsupportedFormatText(format: AudioFormat | null): string {
  return `Formato não suportado${format ? ` (${format.ext})` : ""}. Use MP3, M4A, WAV, FLAC ou OGG.`;
}

export function noRoomText(fileBytes: number, availableBytes: number): string {
  const needed = Math.round((fileBytes * BACKUP_ROOM_FACTOR) / MIB);
  const left = Math.round(availableBytes / MIB);
  return `Não cabe no Drive. Arquivo precisa ~${needed} MB mas só sobram ${left} MB. Libere espaço ou troque a conta na tab Integrações.`;
}

export interface FileCheckDeps {
  detectAudioFormat: (head: Uint8Array) => Promise<AudioFormat | null>;
  /** Present only while the cloud account is connected and an organisation is stored. */
  getQuota: (() => Promise<{ available: number }>) | null;
}

export type FileCheck = { ok: true; format: AudioFormat } | { ok: false; error: string };

export async function checkPickedFile(file: Pick<Blob, "size" | "slice">, deps: FileCheckDeps): Promise<FileCheck> {
  if (file.size > MAX_UPLOAD_BYTES) return { ok: false, error: FILE_TOO_LARGE };
  const head = await blobBytes(file.slice(0, SNIFF_BYTES));
  const format = await deps.detectAudioFormat(head);
  if (!format || format.kind === "unsupported") return { ok: false, error: unsupportedFormatText(format) };
  if (deps.getQuota) {
    try {
      const quota = await deps.getQuota();
      if (quota.available < BACKUP_ROOM_FACTOR * file.size)
        return { ok: false, error: noRoomText(file.size, quota.available) };
    } catch (error) {
      console.warn("quota pre-check failed:", error);
    }
  }
  return { ok: true, format };
}

/** The file name without its last extension. */
export function titleFromFileName(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}
