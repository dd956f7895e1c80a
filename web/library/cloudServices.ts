// What the library uses of the cloud backup. The backup folder has not joined the front end
// yet; until it does, the account reads as "unknown", no restore is offered, nothing is
// uploaded and the banner has no initial backup to show. Each entry is replaced by the backup
// folder's own export when it lands.
import { useSyncExternalStore } from "react";
import { isPermissionRefusal, type RpcEnvelope } from "../core";

export type CloudStatus = "unknown" | "disconnected" | "connected" | "quota_full" | "token_expired";

export interface InitialBackupProgress {
  total: number;
  uploaded: number;
  failed: number;
  running: boolean;
}

export interface CloudUploadRequest {
  orgId: string;
  songId: string;
  filePath: string;
  ext: string;
  kind: "lossless" | "lossy" | "unsupported";
}

export interface CloudDownloadRequest {
  orgId: string;
  songId: string;
  cloudFileId: string;
  ext: string;
  expectedHash?: string;
  expectedSize?: number;
  onProgress?: (progress: { downloaded: number; total: number; pct: number }) => void;
}

export interface CloudServices {
  getStatus: () => CloudStatus;
  subscribeStatus: (listener: () => void) => () => void;
  downloadSongFromCloud: ((request: CloudDownloadRequest) => Promise<string>) | null;
  deleteFile: ((orgId: string, cloudFileId: string) => Promise<void>) | null;
  getQuota: ((orgId: string) => Promise<{ available: number }>) | null;
  uploadSongToCloud: ((request: CloudUploadRequest) => Promise<void>) | null;
  runInitialBackup: ((orgId: string) => Promise<void>) | null;
  getInitialBackupProgress: () => InitialBackupProgress;
  subscribeInitialBackup: (listener: (progress: InitialBackupProgress) => void) => () => void;
}

const NO_PROGRESS: InitialBackupProgress = { total: 0, uploaded: 0, failed: 0, running: false };

export const cloudServices: CloudServices = {
  getStatus: () => "unknown",
  subscribeStatus: () => () => {},
  downloadSongFromCloud: null,
  deleteFile: null,
  getQuota: null,
  uploadSongToCloud: null,
  runInitialBackup: null,
  getInitialBackupProgress: () => ({ ...NO_PROGRESS }),
  subscribeInitialBackup: () => () => {},
};

export function useCloudStatus(): CloudStatus {
  return useSyncExternalStore(cloudServices.subscribeStatus, cloudServices.getStatus);
}

const PERMISSION_TEXT = "Você não tem permissão para esta ação.";

/** The refusal text for a backend error or envelope that says the user lacks the permission; else null. */
export function permissionErrorMessage(value: unknown): string | null {
  if (!value || typeof value !== "object") return null;
  const record = value as { code?: unknown; ok?: unknown; error?: unknown };
  if (typeof record.code === "string" && isPermissionRefusal({ code: record.code })) return PERMISSION_TEXT;
  const envelope = value as Partial<RpcEnvelope>;
  if (envelope.ok === false && envelope.error === "forbidden") return PERMISSION_TEXT;
  return null;
}
