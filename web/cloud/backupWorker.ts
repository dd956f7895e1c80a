// The periodic backup pass: every five minutes, while the account is usable, the songs without a
// backup that have a local file go up one at a time, with a growing wait after passing failures.
import { getDatabase, reportError } from "../core";
import { findSongFile, isLosslessExt } from "../media";
import { uploadSongToCloud } from "./backupStatus";
import { setBackupStatus } from "./backupStatus";
import { useCloudStorageStore, type CloudStatus } from "./useCloudStorageStore";

export const BACKUP_INTERVAL_MS = 300_000;
export const BACKUP_BACKOFF_MS = [60_000, 120_000, 240_000, 480_000, 900_000, 1_800_000] as const;
/** The edge function's code for an upload the account has no room for. */
export const QUOTA_EXCEEDED = "quota_exceeded";

export interface BackupCandidate {
  id: string;
  title: string;
  artist: string | null;
  backup_status: string;
  original_format: string | null;
  cloud_file_id: string | null;
}

export interface BackoffEntry {
  attempts: number;
  nextRetryAt: number;
  permanent: boolean;
  /** Refused for a full account: tried again as soon as the cloud status changes. */
  waitingForRoom?: boolean;
}

let backupTimer: ReturnType<typeof setInterval> | null = null;
let passRunning = false;
let lastStartStatus: CloudStatus | null = null;
const backoffBySong = new Map<string, BackoffEntry>();

export function listBackupCandidates(orgId: string): Promise<BackupCandidate[]> {
  return getDatabase().then((db) =>
    db.select<BackupCandidate[]>(
      "SELECT id, title, artist, backup_status, original_format, cloud_file_id FROM songs WHERE org_id = ? AND backup_status != 'uploaded' ORDER BY created_at ASC",
      [orgId],
    ),
  );
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function isInvalidGrant(error: unknown): boolean {
  if ((error as { code?: unknown } | null)?.code === "invalid_grant") return true;
  return errorText(error).includes("invalid_grant");
}

const TRANSIENT_WORDS = ["network", "timeout", "econnreset", "fetch failed", "connection"];

export function isTransientUploadError(error: unknown): boolean {
  const text = errorText(error);
  if (/(?<![A-Za-z0-9_])429(?![A-Za-z0-9_])/.test(text)) return true;
  if (/(?<![A-Za-z0-9_])5\d\d(?![A-Za-z0-9_])/.test(text)) return true;
  if (/(?<![A-Za-z0-9_])4\d\d(?![A-Za-z0-9_])/.test(text)) return false;
  const lower = text.toLowerCase();
  return TRANSIENT_WORDS.some((word) => lower.includes(word));
}

export function isOffline(): boolean {
  return typeof navigator !== "undefined" && typeof navigator.onLine === "boolean" && navigator.onLine === false;
}

function isQuotaRefusal(error: unknown): boolean {
  return (error as { code?: unknown } | null)?.code === QUOTA_EXCEEDED;
}

export function isBackedOff(songId: string, now = Date.now()): boolean {
  const entry = backoffBySong.get(songId);
  if (!entry) return false;
  return entry.permanent || now < entry.nextRetryAt;
}

export function recordBackupFailure(songId: string, error: unknown, now = Date.now()): BackoffEntry {
  let entry: BackoffEntry;
  if (isQuotaRefusal(error)) {
    entry = { attempts: 0, nextRetryAt: 0, permanent: true, waitingForRoom: true };
  } else if (!isTransientUploadError(error)) {
    entry = { attempts: 0, nextRetryAt: 0, permanent: true };
  } else {
    const attempts = (backoffBySong.get(songId)?.attempts ?? 0) + 1;
    entry = { attempts, nextRetryAt: now + BACKUP_BACKOFF_MS[Math.min(attempts - 1, 5)], permanent: false };
  }
  backoffBySong.set(songId, entry);
  return entry;
}

export function clearBackoff(songId: string): void {
  backoffBySong.delete(songId);
}

export function getBackoff(songId: string): BackoffEntry | undefined {
  return backoffBySong.get(songId);
}

function extensionOf(path: string): string {
  const dot = path.lastIndexOf(".");
  return dot < 0 ? "" : path.slice(dot + 1).toLowerCase();
}

export async function runBackupPass(orgId: string, status: CloudStatus): Promise<void> {
  if (passRunning || (status !== "connected" && status !== "quota_full")) return;
  if (isOffline()) {
    console.info("[sync-worker] pulando pass — offline");
    return;
  }
  passRunning = true;
  try {
    const candidates = await listBackupCandidates(orgId);
    for (const song of candidates) {
      if (isBackedOff(song.id)) continue;
      if (song.cloud_file_id) {
        try {
          await setBackupStatus(song.id, "uploaded");
          clearBackoff(song.id);
        } catch (error) {
          reportError(error, {
            feature: "cloud-backup",
            step: "run-pass-reconcile",
            extras: { songId: song.id, orgId, cloudFileId: song.cloud_file_id },
          });
        }
        continue;
      }
      const filePath = await findSongFile(song.id);
      if (!filePath) continue;
      const ext = song.original_format ?? extensionOf(filePath);
      try {
        await uploadSongToCloud({
          orgId,
          songId: song.id,
          filePath,
          ext,
          kind: isLosslessExt(ext) ? "lossless" : "lossy",
        });
        clearBackoff(song.id);
      } catch (error) {
        if (isInvalidGrant(error)) {
          useCloudStorageStore.getState().setStatus("token_expired");
          return;
        }
        const entry = recordBackupFailure(song.id, error);
        reportError(error, {
          feature: "cloud-backup",
          step: "run-pass-upload",
          extras: { songId: song.id, orgId, transient: isTransientUploadError(error), attempts: entry.attempts },
        });
        // A full account: the live quota says so, and the status change brings the song back.
        if (entry.waitingForRoom) void useCloudStorageStore.getState().refreshQuota(orgId);
      }
    }
  } finally {
    passRunning = false;
  }
}

function releaseSongsWaitingForRoom(): void {
  for (const [songId, entry] of backoffBySong) if (entry.waitingForRoom) backoffBySong.delete(songId);
}

function runPassQuietly(orgId: string, holder: { status: CloudStatus }): void {
  runBackupPass(orgId, holder.status).catch((error) => console.warn("[sync-worker] pass falhou:", error));
}

export function startBackupWorker(orgId: string, holder: { status: CloudStatus }): void {
  if (backupTimer) return;
  // Songs refused for a full account go up again once the account's status has changed.
  if (lastStartStatus !== null && holder.status !== lastStartStatus) releaseSongsWaitingForRoom();
  lastStartStatus = holder.status;
  runPassQuietly(orgId, holder);
  backupTimer = setInterval(() => runPassQuietly(orgId, holder), BACKUP_INTERVAL_MS);
}

export function stopBackupWorker(): void {
  if (!backupTimer) return;
  clearInterval(backupTimer);
  backupTimer = null;
}

/** Test support: forget every mark and stop the worker. */
export function resetBackupWorkerForTests(): void {
  stopBackupWorker();
  backoffBySong.clear();
  passRunning = false;
  lastStartStatus = null;
}
