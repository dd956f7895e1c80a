// The application's own native commands (not plugins): tool installers and the file commands
// of cloud backup. Each rejects with the command's plain message string.
import { Channel, invoke } from "./ipc";

/** Installs ffmpeg when missing or stale; answers the executable's full path. */
export function ensureFfmpegCommand(): Promise<string> {
  return invoke<string>("ensure_ffmpeg");
}

/** Installs yt-dlp when missing or stale; answers the executable's full path. */
export function ensureYtDlpCommand(): Promise<string> {
  return invoke<string>("ensure_yt_dlp");
}

/** The SHA-256 of the file as 64 lower-case hexadecimal digits. */
export function hashFile(path: string): Promise<string> {
  return invoke<string>("cloud_storage_hash_file", { path });
}

/** The size of the file in bytes. */
export function fileSize(path: string): Promise<number> {
  return invoke<number>("cloud_storage_file_size", { path });
}

/** Moves a file; an existing file at `to` is replaced. */
export async function renameFile(from: string, to: string): Promise<void> {
  await invoke<null>("cloud_storage_rename_file", { from, to });
}

/** How far a download has come: bytes written and the declared length (0 when none). */
export interface DownloadProgress {
  downloaded: number;
  total: number;
}

export interface DownloadToFileRequest {
  url: string;
  destPath: string;
  /** Extra request headers; none when absent. */
  headers?: Record<string, string> | null;
  /** Called for each progress message; every one arrives before the answer. */
  onProgress?: (progress: DownloadProgress) => void;
}

/** What a download wrote: its length and the SHA-256 of its bytes (64 lower-case hexadecimal digits). */
export interface DownloadResult {
  bytes: number;
  sha256: string;
}

/**
 * Streams the answer of one GET into `destPath`; answers the bytes written and their digest,
 * taken as they streamed, so the file needs no second read to be checked.
 */
export function downloadToFile(request: DownloadToFileRequest): Promise<DownloadResult> {
  const onProgress = request.onProgress;
  const channel = new Channel<DownloadProgress>((message) => {
    if (onProgress && isProgress(message)) onProgress({ downloaded: message.downloaded, total: message.total });
  });
  return invoke<DownloadResult>("cloud_storage_download_to_file", {
    url: request.url,
    destPath: request.destPath,
    headers: request.headers ?? null,
    onProgress: channel,
  });
}

function isProgress(message: unknown): message is DownloadProgress {
  const m = message as Partial<DownloadProgress> | null;
  return !!m && typeof m.downloaded === "number" && typeof m.total === "number";
}
