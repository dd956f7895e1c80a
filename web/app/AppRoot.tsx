// The signed-in root: boots the session and the current organisation's data, runs the
// organisation's background services while mounted, and tells the start page when to go.
import { createContext, useContext, useEffect, useRef, useState } from "react";
import { Outlet, useNavigate } from "react-router-dom";
import { getCurrentOrgId, reportError, useAuthStore } from "../core";
import { ToastViewport, UpdateNotification } from "../shell";
import { bootServices, type BootServices, type CloudStatus, type DurationWork } from "./bootServices";
import { cleanupOrphansAtBoot } from "./cleanupOrphansAtBoot";
import { AppErrorBoundary } from "./ErrorScreen";
import { frameParts, SignedInFrame } from "./SignedInFrame";
import { sendReady, sendUpdating } from "./readyEvents";

export const DURATION_RECONCILED_KEY = "hymnarion_duration_reconciled_v2";
export const BOOT_DURATION_WAIT_MS = 5_000;
export const ANALYTICS_FLUSH_MS = 60_000;

/** Tests hand the root their own services; the program uses the real ones. */
export const BootServicesContext = createContext<BootServices>(bootServices);

function durationsReconciled(): boolean {
  try {
    return Boolean(window.localStorage.getItem(DURATION_RECONCILED_KEY));
  } catch {
    return false;
  }
}

/**
 * The first full reconcile of an installation measures every song; later boots only fill songs
 * without a duration. Either way the boot waits at most BOOT_DURATION_WAIT_MS; the work goes on.
 */
async function bootDurations(work: DurationWork, orgId: string): Promise<{ filled: number; total: number } | null> {
  const job = durationsReconciled()
    ? work.backfillMissingDurations(orgId)
    : work.reconcileDurations(orgId).then(({ updated, total }) => {
        try {
          window.localStorage.setItem(DURATION_RECONCILED_KEY, String(Date.now()));
        } catch {
          // The next boot reconciles again.
        }
        return { filled: updated, total };
      });
  job.catch(() => {}); // a job that loses the race may still fail; the race reports only its own outcome
  let timer: ReturnType<typeof setTimeout> | undefined;
  const wait = new Promise<null>((resolve) => {
    timer = setTimeout(() => resolve(null), BOOT_DURATION_WAIT_MS);
  });
  try {
    return await Promise.race([job, wait]);
  } finally {
    clearTimeout(timer);
  }
}

export function AppRoot() {
  const services = useContext(BootServicesContext);
  // Outside a data router the navigate function changes with the location; the boot must not rerun.
  const navigateNow = useNavigate();
  const navigateRef = useRef(navigateNow);
  navigateRef.current = navigateNow;
  const user = useAuthStore((state) => state.user);
  const loading = useAuthStore((state) => state.loading);
  const [sessionChecked, setSessionChecked] = useState(false);
  const [updateChecked, setUpdateChecked] = useState(false);

  // Session and organisation data.
  useEffect(() => {
    let unmounted = false;
    const navigate = (to: string) => navigateRef.current(to);
    const { setSession } = useAuthStore.getState();
    void services.focusAfterRelaunch().catch(() => {});

    const boot = async () => {
      let restored;
      try {
        restored = await services.restoreSession();
      } catch (error) {
        console.warn("[boot] getSession falhou:", error);
        if (unmounted) return;
        setSession(null);
        navigate("/login");
        setSessionChecked(true);
        return;
      }
      if (unmounted) return;
      setSession(restored.session);
      if (!restored.session) {
        navigate("/login");
        setSessionChecked(true);
        return;
      }
      if (restored.source === "cached") console.info("[boot] sessão restaurada do cache (offline)");
      services.trackAppOpened();
      // Left-over playback sessions become events only for a known user, so they are turned
      // into events now that the session is set, not at mount.
      void services
        .recoverPlaybackSessions()
        .then(() => services.flushAnalyticsQueue())
        .catch(() => {});

      const orgId = getCurrentOrgId();
      if (!orgId) {
        setSessionChecked(true);
        return;
      }
      try {
        await services.syncOrganization(orgId);
        services.cloud
          ?.refreshAccount(orgId)
          .catch((error) => console.warn("[boot] refreshAccount pós-sync falhou:", error));
        services
          .refreshPermissions(orgId)
          .catch((error) => console.warn("[boot] permissions refresh pós-sync falhou:", error));
        await cleanupOrphansAtBoot(services.cleanupOrphanedAudio);
        if (services.durations) {
          const result = await bootDurations(services.durations, orgId);
          if (result && result.filled > 0) {
            console.info("[boot] duração preenchida/corrigida em " + result.filled + "/" + result.total + " músicas");
          }
        }
      } catch (error) {
        console.warn("[boot] sync/backfill falhou (offline?):", error);
      } finally {
        if (!unmounted) setSessionChecked(true);
      }
    };
    void boot();

    const stopAuthWatch = services.onAuthChange((event, session) => {
      // The boot's restore decides the first session; the client's own first report (which is
      // empty offline, when its token cannot be refreshed) would sign an offline start out. It
      // still names the crash reports' user when it has one.
      if (event === "INITIAL_SESSION") {
        if (session?.user) services.setCrashReportUser({ id: session.user.id, orgId: getCurrentOrgId() });
        return;
      }
      useAuthStore.getState().setSession(session);
      if (session?.user) services.setCrashReportUser({ id: session.user.id, orgId: getCurrentOrgId() });
      else services.setCrashReportUser(null);
      if (event === "SIGNED_OUT") navigate("/login");
    });

    return () => {
      unmounted = true;
      stopAuthWatch();
    };
  }, [services]);

  // Update check at boot, beside the session steps.
  useEffect(() => {
    let unmounted = false;
    void (async () => {
      const update = await services.checkUpdateAtBoot().catch(() => null);
      if (unmounted) return;
      if (!update) {
        setUpdateChecked(true);
        return;
      }
      sendUpdating(update.version);
      try {
        await services.installUpdateAtBoot(update);
      } catch (error) {
        reportError(error, { feature: "update-notification", step: "boot-install-falhou" });
        if (!unmounted) setUpdateChecked(true);
      }
    })();
    return () => {
      unmounted = true;
    };
  }, [services]);

  useEffect(() => {
    if (!loading && sessionChecked && updateChecked) sendReady();
  }, [loading, sessionChecked, updateChecked]);

  // A session that ends after the boot (sign-out, also one done only locally while offline).
  useEffect(() => {
    if (sessionChecked && !loading && !user) navigateRef.current("/login");
  }, [sessionChecked, loading, user]);

  // Analytics and the page's unload.
  useEffect(() => {
    const timer = setInterval(() => void services.flushAnalyticsQueue().catch(() => {}), ANALYTICS_FLUSH_MS);
    const onUnload = () => services.flushPlaybackOnUnload?.();
    window.addEventListener("beforeunload", onUnload);
    return () => {
      clearInterval(timer);
      window.removeEventListener("beforeunload", onUnload);
    };
  }, [services]);

  // The current organisation's background services, and the cloud account's deep links and status.
  useEffect(() => {
    const orgId = getCurrentOrgId();
    const cloud = services.cloud;
    let stopDeepLinks: (() => void) | null = null;
    let unmounted = false;
    if (cloud) {
      void cloud
        .listenOAuthDeepLinks((action) => {
          if (action.kind !== "oauth-success" || action.orgId !== getCurrentOrgId()) return;
          // The new account row reaches the mirror with a pass; only then is the refresh worth it.
          void services
            .syncOrganization(action.orgId)
            .catch((error) => console.warn("[boot] sync após login do provedor falhou:", error))
            .then(() => cloud.refreshAccount(action.orgId));
        })
        .then((stop) => {
          if (unmounted) stop();
          else stopDeepLinks = stop;
        });
    }
    if (orgId) {
      if (cloud) {
        void cloud.refreshAccount(orgId);
        cloud.startBackupWorker(orgId, { status: cloud.getStatus() });
      }
      services.subscribeOrgChanges(orgId);
      services.startConnectivityMonitor();
    }
    let lastStatus: CloudStatus | null = cloud ? cloud.getStatus() : null;
    const stopStatusWatch = cloud?.subscribeStatus((status) => {
      if (status === lastStatus) return;
      const wasConnected = lastStatus === "connected";
      lastStatus = status;
      const current = getCurrentOrgId();
      if (!current) return;
      cloud.stopBackupWorker();
      cloud.startBackupWorker(current, { status });
      if (status === "connected" && !wasConnected) void cloud.runInitialBackup(current);
    });
    return () => {
      unmounted = true;
      stopDeepLinks?.();
      stopStatusWatch?.();
      if (orgId) {
        cloud?.stopBackupWorker();
        services.unsubscribeOrgChanges();
        services.stopConnectivityMonitor();
      }
    };
  }, [services]);

  if (loading || !user) return null;
  return (
    <AppErrorBoundary>
      <SignedInFrame>
        <Outlet />
        <UpdateNotification isPlaying={frameParts.isPlaying} />
        <ToastViewport />
      </SignedInFrame>
    </AppErrorBoundary>
  );
}
