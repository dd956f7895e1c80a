// The data core's door: the only names the subsystems import from web/core.

// Net: build-time settings, the backend client and its contract, connectivity.
export { appConfig, optionalSetting, requireSetting, type AppConfig } from "./settings";
export { supabase } from "./supabase";
export {
  DB_PERMISSION_DENIED,
  DB_UNIQUE_VIOLATION,
  isPermissionRefusal,
  isUniqueViolation,
  type BackendError,
  type RpcEnvelope,
  type RpcErrorCode,
} from "./contract";
export { callProcedure, envelopeOutcome, isUuid, type ProcedureOutcome } from "./procedures";
export {
  checkConnectivity,
  onBackOnline,
  probeBackend,
  startConnectivityMonitor,
  stopConnectivityMonitor,
  useConnectivityStore,
  useOnline,
} from "./connectivity";

// Mirror: the local database, synchronisation, the realtime feed and the mirror's revision.
export { DATABASE_URL, getDatabase, getLastSync } from "./database";
export { syncOrganization } from "./sync";
export { RESYNC_DEBOUNCE_MS, scheduleResync, subscribeOrgChanges, unsubscribeOrgChanges } from "./realtime";
export { bumpMirrorRevision, getMirrorRevision, subscribeMirrorRevision, useMirrorRevision } from "./mirrorRevision";
export { useEarlyFirstRead } from "./useEarlyFirstRead";
export { useScreenData, type ScreenData, type ScreenDataOptions } from "./useScreenData";
export { TEXT_FIELD_MAX_LENGTH } from "./limits";
export type * from "./types";

// Session: who is signed in, what they may do, which organisation is current.
export {
  findCachedSession,
  restoreSession,
  SESSION_RESTORE_TIMEOUT_MS,
  useAuthStore,
  type RestoreSource,
} from "./auth";
export { usePermission, usePermissionsStore } from "./permissions";
export { CURRENT_ORG_KEY, getCurrentOrgId, setCurrentOrgId, subscribeCurrentOrg, useCurrentOrgId } from "./currentOrg";

// Telemetry: errors, crash reports, usage events and playback sessions.
export { initCrashReporting, reportError, setCrashReportUser, type ErrorContext } from "./errors";
export { flushAnalyticsQueue, trackEvent, type AnalyticsEventType, type EventDetails } from "./analytics";
export {
  endPlaybackSession,
  getSessionPlayedSeconds,
  recoverPlaybackSessions,
  SESSION_TICK_MS,
  startPlaybackSession,
  tickPlaybackSession,
} from "./playbackSessions";
