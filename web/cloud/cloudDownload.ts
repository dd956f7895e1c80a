// Restoring a song's file from its backup: the bytes go to a temporary name, pass a size floor
// and, when known, a SHA-256 check against the digest the download took as it streamed, and
// only then take the song file's place. The song's older file (of any extension) is removed
// only after the new one stands.
import { getAudioDir } from "../media";
import { downloadToFile, exists, readDir, remove, renameFile } from "../platform";
import { generateDownloadUrl } from "./cloudStorageClient";
import { withoutSecret } from "./redact";

export const MIN_DOWNLOAD_BYTES = 2048;

export interface CloudDownloadProgress {
  downloaded: number;
  total: number;
  pct: number;
}

export interface VerifiedDownloadRequest {
  url: string;
  headers?: Record<string, string>;
  destPath: string;
  expectedHash?: string;
  expectedSize?: number;
  onProgress?: (progress: CloudDownloadProgress) => void;
}

export interface CloudDownloadRequest {
  orgId: string;
  songId: string;
  cloudFileId: string;
  ext?: string;
  expectedHash?: string;
  expectedSize?: number;
  onProgress?: (progress: CloudDownloadProgress) => void;
}

export function progressPercent(downloaded: number, total: number): number {
  if (total <= 0) return 0;
  return Math.min(100, Math.round((downloaded * 100) / total));
}

export async function downloadFileVerified(request: VerifiedDownloadRequest): Promise<void> {
  const { url, headers, destPath, expectedHash, expectedSize, onProgress } = request;
  const tempPath = `${destPath}.partial`;
  if (await exists(tempPath)) await remove(tempPath);
  onProgress?.({ downloaded: 0, total: expectedSize ?? 0, pct: 0 });
  const { bytes: written, sha256: actual } = await downloadToFile({
    url,
    destPath: tempPath,
    headers: headers ?? null,
    onProgress: (message) => {
      if (!onProgress) return;
      const total = message.total > 0 ? message.total : (expectedSize ?? 0);
      onProgress({ downloaded: message.downloaded, total, pct: progressPercent(message.downloaded, total) });
    },
  });
  if (written < MIN_DOWNLOAD_BYTES) {
    await remove(tempPath).catch(() => {});
    throw new Error(
      `Download retornou só ${written} bytes — esperado MB. Se você está rodando em desenvolvimento, pare o app e inicie de novo para que a parte nativa seja compilada outra vez.`,
    );
  }
  onProgress?.({ downloaded: written, total: expectedSize ?? written, pct: 100 });
  if (expectedHash && actual !== expectedHash) {
    await remove(tempPath);
    throw new Error(`Hash mismatch: expected ${expectedHash}, got ${actual}`);
  }
  await renameFile(tempPath, destPath);
}

const SAFE_EXTENSION = /^[a-z0-9]{1,5}$/;

/** The restored file's extension: the stored name's when it is a plain short one, else the song's, else mp3. */
export function restoredExtension(filename: string | null | undefined, fallback: string | null | undefined): string {
  if (filename) {
    const dot = filename.lastIndexOf(".");
    const fromName = (dot < 0 ? filename : filename.slice(dot + 1)).toLowerCase();
    if (SAFE_EXTENSION.test(fromName)) return fromName;
  }
  const known = (fallback ?? "").toLowerCase();
  return SAFE_EXTENSION.test(known) ? known : "mp3";
}

/** Removes the song's other song files (another extension), leaving `keepName` alone. */
async function removeOtherSongFiles(audioDir: string, songId: string, keepName: string): Promise<void> {
  const entries = await readDir(audioDir).catch(() => []);
  const prefix = `${songId}.`;
  for (const entry of entries) {
    const name = entry.name;
    if (!name || name === keepName || !name.startsWith(prefix)) continue;
    if (name.slice(prefix.length).includes(".")) continue; // partial files and companions are not song files
    await remove(`${audioDir}/${name}`).catch(() => {});
  }
}

export async function downloadSongFromCloud(request: CloudDownloadRequest): Promise<string> {
  // The song folder is asked for while the address is, but a failed address is still the failure
  // reported, as when the folder was asked for after it.
  const songFolder = getAudioDir();
  void songFolder.catch(() => {});
  const { url, accessToken, filename } = await generateDownloadUrl(request.orgId, request.cloudFileId);
  const audioDir = await songFolder;
  const ext = restoredExtension(filename, request.ext);
  const name = `${request.songId}.${ext}`;
  const destPath = `${audioDir}/${name}`;
  await downloadFileVerified({
    url,
    headers: { Authorization: `Bearer ${accessToken}` },
    destPath,
    expectedHash: request.expectedHash,
    expectedSize: request.expectedSize,
    onProgress: request.onProgress,
  }).catch((error: unknown) => {
    throw withoutSecret(error, accessToken);
  });
  await removeOtherSongFiles(audioDir, request.songId, name);
  return destPath;
}
