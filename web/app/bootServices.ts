// What the boot of the signed-in root calls, in one place. The data core's services are wired
// directly. Services of subsystems built beside the shell are wired here as they land; an entry
// that is still null has not landed, and the boot skips its step (nothing imitates it).
import type { Session } from "@supabase/supabase-js";
import {
  flushAnalyticsQueue,
  trackEvent,
  restoreSession,
  type RestoreSource,
  startConnectivityMonitor,
  stopConnectivityMonitor,
  setCrashReportUser,
  usePermissionsStore,
  recoverPlaybackSessions,
  subscribeOrgChanges,
  unsubscribeOrgChanges,
  supabase,
  syncOrganization,
} from "../core";
import { backfillMissingDurations, cleanupOrphanedAudio, reconcileDurations } from "../media";
import { flushPlaybackOnUnload } from "../player";
import { checkUpdateAtBoot, focusAfterRelaunch, installUpdateAtBoot, type PendingUpdate } from "../shell";
import {
  type CloudStatus,
  getCloudStatus,
  listenOAuthDeepLinks,
  runInitialBackup,
  startBackupWorker,
  stopBackupWorker,
  subscribeCloudStatus,
  useCloudStorageStore,
} from "../cloud";

export type { CloudStatus };

export interface DurationWork {
  backfillMissingDurations: (orgId: string) => Promise<{ filled: number; total: number }>;
  reconcileDurations: (orgId: string) => Promise<{ updated: number; total: number }>;
}

export interface CloudBackup {
  refreshAccount: (orgId: string) => Promise<void>;
  getStatus: () => CloudStatus;
  /** Calls the listener with the store's status after every change; answers the removal. */
  subscribeStatus: (listener: (status: CloudStatus) => void) => () => void;
  startBackupWorker: (orgId: string, holder: { status: CloudStatus }) => void;
  stopBackupWorker: () => void;
  runInitialBackup: (orgId: string) => Promise<void>;
  listenOAuthDeepLinks: (handler: (action: { kind: "oauth-success"; orgId: string }) => void) => Promise<() => void>;
}

export interface BootServices {
  restoreSession: () => Promise<{ session: Session | null; source: RestoreSource }>;
  onAuthChange: (listener: (event: string, session: Session | null) => void) => () => void;
  setCrashReportUser: typeof setCrashReportUser;
  trackAppOpened: () => void;
  recoverPlaybackSessions: () => Promise<void>;
  flushAnalyticsQueue: () => Promise<void>;
  syncOrganization: (orgId: string) => Promise<void>;
  refreshPermissions: (orgId: string) => Promise<void>;
  subscribeOrgChanges: (orgId: string) => void;
  unsubscribeOrgChanges: () => void;
  startConnectivityMonitor: () => void;
  stopConnectivityMonitor: () => void;
  cleanupOrphanedAudio: (known: Set<string>) => Promise<{ deleted: number }>;
  checkUpdateAtBoot: () => Promise<PendingUpdate | null>;
  installUpdateAtBoot: (update: PendingUpdate) => Promise<void>;
  focusAfterRelaunch: () => Promise<void>;
  /** Media pipeline: the duration reconcile and backfill. */
  durations: DurationWork | null;
  /** Cloud backup: account store, backup worker, initial backup, provider deep links. */
  cloud: CloudBackup | null;
  /** Audio engine: flushes the open playback session when the page unloads. */
  flushPlaybackOnUnload: (() => void) | null;
}

export const bootServices: BootServices = {
  restoreSession: () => restoreSession(),
  onAuthChange: (listener) => {
    const { data } = supabase.auth.onAuthStateChange(listener);
    return () => data.subscription.unsubscribe();
  },
  setCrashReportUser,
  trackAppOpened: () => trackEvent("app_opened"),
  recoverPlaybackSessions,
  flushAnalyticsQueue,
  syncOrganization,
  refreshPermissions: (orgId) => usePermissionsStore.getState().refresh(orgId),
  subscribeOrgChanges,
  unsubscribeOrgChanges,
  startConnectivityMonitor,
  stopConnectivityMonitor,
  cleanupOrphanedAudio,
  checkUpdateAtBoot,
  installUpdateAtBoot,
  focusAfterRelaunch,
  durations: { backfillMissingDurations, reconcileDurations },
  cloud: {
    refreshAccount: (orgId) => useCloudStorageStore.getState().refreshAccount(orgId),
    getStatus: getCloudStatus,
    subscribeStatus: subscribeCloudStatus,
    startBackupWorker,
    stopBackupWorker,
    runInitialBackup,
    listenOAuthDeepLinks,
  },
  flushPlaybackOnUnload: () => void flushPlaybackOnUnload(),
};
