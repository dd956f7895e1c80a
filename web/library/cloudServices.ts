// What the library uses of the cloud backup, in one place. Every entry calls the backup's own
// export when it runs (never at load), since the backup also imports the library.
import { useSyncExternalStore } from "react";
import * as cloud from "../cloud";
import type { CloudDownloadRequest, CloudStatus, CloudUploadRequest, InitialBackupProgress } from "../cloud";

export type { CloudStatus, InitialBackupProgress } from "../cloud";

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

export const cloudServices: CloudServices = {
  getStatus: () => cloud.getCloudStatus(),
  subscribeStatus: (listener) => cloud.subscribeCloudStatus(() => listener()),
  downloadSongFromCloud: (request) => cloud.downloadSongFromCloud(request),
  deleteFile: (orgId, cloudFileId) => cloud.deleteFile(orgId, cloudFileId),
  getQuota: (orgId) => cloud.getQuota(orgId),
  uploadSongToCloud: (request) => cloud.uploadSongToCloud(request),
  runInitialBackup: (orgId) => cloud.runInitialBackup(orgId),
  getInitialBackupProgress: () => cloud.getInitialBackupProgress(),
  subscribeInitialBackup: (listener) => cloud.subscribeInitialBackup(listener),
};

export function useCloudStatus(): CloudStatus {
  return useSyncExternalStore(cloudServices.subscribeStatus, cloudServices.getStatus);
}

export function permissionErrorMessage(value: unknown): string | null {
  return cloud.permissionErrorMessage(value);
}
