// The initial backup after connecting: every song without a backup that has a local file goes
// up, three at a time, with progress for the library's banner. No backoff: one try per run.
import { reportError } from "../core";
import { findSongFile, isLosslessExt } from "../media";
import { setBackupStatus, uploadSongToCloud } from "./backupStatus";
import { isInvalidGrant, isOffline, listBackupCandidates } from "./backupWorker";
import { useCloudStorageStore } from "./useCloudStorageStore";

export const INITIAL_BACKUP_CONCURRENCY = 3;

export interface InitialBackupProgress {
  total: number;
  uploaded: number;
  failed: number;
  inProgress: boolean;
}

let initialBackupProgress: InitialBackupProgress = { total: 0, uploaded: 0, failed: 0, inProgress: false };
const initialBackupListeners = new Set<(progress: InitialBackupProgress) => void>();

export function getInitialBackupProgress(): InitialBackupProgress {
  return { ...initialBackupProgress };
}

export function subscribeInitialBackup(listener: (progress: InitialBackupProgress) => void): () => void {
  // A wrapper of its own, so that one function subscribed twice is removed one at a time.
  const entry = (progress: InitialBackupProgress) => listener(progress);
  initialBackupListeners.add(entry);
  return () => void initialBackupListeners.delete(entry);
}

function update(change: Partial<InitialBackupProgress>): void {
  initialBackupProgress = { ...initialBackupProgress, ...change };
  for (const listener of [...initialBackupListeners]) listener({ ...initialBackupProgress });
}

function extensionOf(path: string): string {
  const dot = path.lastIndexOf(".");
  return dot < 0 ? "" : path.slice(dot + 1).toLowerCase();
}

export async function runInitialBackup(orgId: string): Promise<void> {
  if (initialBackupProgress.inProgress) return;
  if (isOffline()) {
    console.info("[initial-sync] abortando — offline");
    return;
  }
  update({ total: 0, uploaded: 0, failed: 0, inProgress: true });
  try {
    const candidates = await listBackupCandidates(orgId);
    const queue: { songId: string; filePath: string; ext: string }[] = [];
    for (const song of candidates) {
      if (song.cloud_file_id) {
        try {
          await setBackupStatus(song.id, "uploaded");
        } catch (error) {
          reportError(error, {
            feature: "cloud-backup",
            step: "initial-sync-reconcile",
            extras: { songId: song.id, orgId, cloudFileId: song.cloud_file_id },
          });
        }
        continue;
      }
      const filePath = await findSongFile(song.id);
      if (!filePath) continue;
      queue.push({ songId: song.id, filePath, ext: song.original_format ?? extensionOf(filePath) });
    }
    if (queue.length === 0) return;
    update({ total: queue.length });
    let stopped = false;
    const worker = async () => {
      while (queue.length > 0 && !stopped) {
        const entry = queue.shift()!;
        try {
          await uploadSongToCloud({
            orgId,
            songId: entry.songId,
            filePath: entry.filePath,
            ext: entry.ext,
            kind: isLosslessExt(entry.ext) ? "lossless" : "lossy",
          });
          update({ uploaded: initialBackupProgress.uploaded + 1 });
        } catch (error) {
          if (isInvalidGrant(error)) {
            stopped = true;
            useCloudStorageStore.getState().setStatus("token_expired");
            return;
          }
          reportError(error, {
            feature: "cloud-backup",
            step: "initial-sync-upload",
            extras: { songId: entry.songId, orgId, ext: entry.ext },
          });
          update({ failed: initialBackupProgress.failed + 1 });
        }
      }
    };
    await Promise.all(Array.from({ length: Math.min(INITIAL_BACKUP_CONCURRENCY, queue.length) }, worker));
  } finally {
    update({ inProgress: false });
  }
}
