// Cloud backup's door: the names other parts of the front end import.
export {
  callCloudStorageProxy,
  createUploadSession,
  deleteFile,
  disconnect,
  EdgeFunctionError,
  generateDownloadUrl,
  getQuota,
  initOAuth,
  type CloudQuota,
  type DownloadUrlResult,
  type UploadSessionResult,
} from "./cloudStorageClient";
export { UPLOAD_CHUNK_BYTES, uploadResumable, type UploadedFile } from "./resumableUpload";
export {
  BACKUP_TRANSITIONS,
  canTransitionBackup,
  setBackupStatus,
  uploadSongToCloud,
  type BackupStatus,
  type CloudFileFields,
  type CloudUploadRequest,
} from "./backupStatus";
export {
  getCloudStatus,
  PERMISSION_DENIED_MESSAGE,
  permissionErrorMessage,
  subscribeCloudStatus,
  useCloudStorageStore,
  type CloudStatus,
  type CloudStorageAccount,
} from "./useCloudStorageStore";
export {
  downloadSongFromCloud,
  downloadFileVerified,
  type CloudDownloadProgress,
  type CloudDownloadRequest,
} from "./cloudDownload";
export {
  isInvalidGrant,
  isOffline,
  isTransientUploadError,
  listBackupCandidates,
  startBackupWorker,
  stopBackupWorker,
} from "./backupWorker";
export {
  getInitialBackupProgress,
  runInitialBackup,
  subscribeInitialBackup,
  type InitialBackupProgress,
} from "./initialBackup";
export { listenOAuthDeepLinks, parseDeepLink, type DeepLinkAction } from "./deepLinks";
export { formatStorageSize, formatTransferSize } from "./formatting";
export { IntegrationsTab } from "./components/IntegrationsTab";
