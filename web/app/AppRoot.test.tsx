import { act, cleanup, render, screen } from "@testing-library/react";
import type { Session } from "@supabase/supabase-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createMemoryRouter, RouterProvider } from "react-router-dom";
import { useAuthStore } from "../core";
import { installFakeHost, type FakeHost } from "../test/fake-host";
import { AppRoot, BootServicesContext, DURATION_RECONCILED_KEY } from "./AppRoot";
import type { BootServices, CloudStatus } from "./bootServices";
import { LoginRoute } from "./LoginRoute";
import { mountApp } from "./mount";
import { READY_EVENT, UPDATING_EVENT } from "./readyEvents";

vi.mock("./SignedInFrame", () => ({
  frameParts: { isPlaying: undefined },
  SignedInFrame: ({ children }: { children: React.ReactNode }) => <div data-testid="frame">{children}</div>,
}));

const session = { access_token: "a", refresh_token: "r", user: { id: "u1" } } as unknown as Session;
const ORG = "org-1";

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Services that record the order of the boot's calls. */
function fakeServices(overrides: Partial<BootServices> = {}) {
  const log: string[] = [];
  const step =
    (name: string, value: unknown = undefined) =>
    async (...args: unknown[]): Promise<any> => {
      log.push(
        args.length
          ? `${name}(${args.map((a) => (a instanceof Set ? `set:${a.size}` : JSON.stringify(a))).join(",")})`
          : name,
      );
      return value;
    };
  let statusListener: ((status: CloudStatus) => void) | null = null;
  const cloud = {
    status: "unknown" as CloudStatus,
    refreshAccount: vi.fn(step("refreshAccount")),
    getStatus: () => cloud.status,
    subscribeStatus: (listener: (status: CloudStatus) => void) => {
      statusListener = listener;
      return () => (statusListener = null);
    },
    startBackupWorker: vi.fn((orgId: string, holder: { status: CloudStatus }) =>
      log.push(`startBackupWorker(${orgId},${holder.status})`),
    ),
    stopBackupWorker: vi.fn(() => log.push("stopBackupWorker")),
    runInitialBackup: vi.fn(step("runInitialBackup")),
    listenOAuthDeepLinks: vi.fn(async () => () => log.push("stopDeepLinks")),
    setStatus(status: CloudStatus) {
      cloud.status = status;
      statusListener?.(status);
    },
  };
  const services: BootServices = {
    restoreSession: vi.fn(async () => {
      log.push("restoreSession");
      return { session, source: "fresh" as const };
    }),
    onAuthChange: () => () => {},
    setCrashReportUser: vi.fn(),
    trackAppOpened: vi.fn(() => log.push(`app_opened(user=${useAuthStore.getState().user?.id ?? "none"})`)),
    recoverPlaybackSessions: vi.fn(async () => {
      log.push(`recoverPlaybackSessions(user=${useAuthStore.getState().user?.id ?? "none"})`);
    }),
    flushAnalyticsQueue: vi.fn(step("flushAnalyticsQueue")),
    syncOrganization: vi.fn(step("syncOrganization")),
    refreshPermissions: vi.fn(step("refreshPermissions")),
    subscribeOrgChanges: vi.fn((orgId: string) => log.push(`subscribeOrgChanges(${orgId})`)),
    unsubscribeOrgChanges: vi.fn(() => log.push("unsubscribeOrgChanges")),
    startConnectivityMonitor: vi.fn(() => log.push("startConnectivityMonitor")),
    stopConnectivityMonitor: vi.fn(() => log.push("stopConnectivityMonitor")),
    cleanupOrphanedAudio: vi.fn(async (known: Set<string>) => {
      log.push(`cleanupOrphanedAudio(set:${known.size})`);
      return { deleted: 2 };
    }),
    checkUpdateAtBoot: vi.fn(async () => null),
    installUpdateAtBoot: vi.fn(step("installUpdateAtBoot")),
    focusAfterRelaunch: vi.fn(step("focusAfterRelaunch")),
    durations: {
      backfillMissingDurations: vi.fn(step("backfillMissingDurations", { filled: 0, total: 0 })) as never,
      reconcileDurations: vi.fn(step("reconcileDurations", { updated: 3, total: 10 })) as never,
    },
    cloud,
    flushPlaybackOnUnload: vi.fn(),
    ...overrides,
  };
  return { services, log, cloud };
}

function mount(services: BootServices, path = "/") {
  const router = createMemoryRouter(
    [
      {
        path: "/",
        element: <AppRoot />,
        children: [
          { path: "services", element: <p>cultos</p> },
          { path: "library", element: <p>biblioteca</p> },
        ],
      },
      { path: "/login", element: <LoginRoute /> },
    ],
    { initialEntries: [path] },
  );
  // The index redirect of the real table.
  if (path === "/") void router.navigate("/services", { replace: true });
  render(
    <BootServicesContext.Provider value={services}>
      <RouterProvider router={router} />
    </BootServicesContext.Provider>,
  );
  return router;
}

let host: FakeHost;
let readyCount = 0;
const countReady = () => void readyCount++;
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

beforeEach(() => {
  vi.useFakeTimers();
  host = installFakeHost();
  localStorage.clear();
  localStorage.setItem("hymnarion_org_id", ORG);
  useAuthStore.setState({ user: null, session: null, loading: true });
  readyCount = 0;
  window.addEventListener(READY_EVENT, countReady);
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(async () => {
  cleanup();
  window.removeEventListener(READY_EVENT, countReady);
  vi.useRealTimers();
  vi.restoreAllMocks();
  await host.dispose();
});

describe("boot of the signed-in root", () => {
  it("with a session and an organisation: restore, event, pass, refreshes, clean-up and durations in order, then ready", async () => {
    const { services, log } = fakeServices();
    mount(services);
    await settle();
    const order = (...lines: string[]) => lines.map((line) => log.indexOf(line));
    const steps = order(
      "restoreSession",
      "app_opened(user=u1)",
      "recoverPlaybackSessions(user=u1)",
      `syncOrganization("${ORG}")`,
      `refreshPermissions("${ORG}")`,
      "cleanupOrphanedAudio(set:0)",
      `reconcileDurations("${ORG}")`,
    );
    expect(steps.every((index) => index >= 0)).toBe(true);
    expect([...steps].sort((a, b) => a - b)).toEqual(steps);
    expect(log.indexOf("recoverPlaybackSessions(user=u1)")).toBeLessThan(log.indexOf("flushAnalyticsQueue"));
    expect(log.indexOf(`syncOrganization("${ORG}")`)).toBeLessThan(log.indexOf(`refreshPermissions("${ORG}")`));
    expect(log.indexOf(`refreshPermissions("${ORG}")`)).toBeLessThan(log.indexOf("cleanupOrphanedAudio(set:0)"));
    expect(log.indexOf("cleanupOrphanedAudio(set:0)")).toBeLessThan(log.indexOf(`reconcileDurations("${ORG}")`));
    expect(console.info).toHaveBeenCalledWith("[cleanup] removidos 2 arquivos órfãos de áudio");
    expect(console.info).toHaveBeenCalledWith("[boot] duração preenchida/corrigida em 3/10 músicas");
    expect(localStorage.getItem(DURATION_RECONCILED_KEY)).toMatch(/^\d+$/);
    expect(readyCount).toBe(1);
    expect(screen.getByText("cultos")).toBeTruthy();
    expect(log).toContain(`subscribeOrgChanges(${ORG})`);
    expect(log).toContain("startConnectivityMonitor");
    expect(log).toContain(`startBackupWorker(${ORG},unknown)`);
  });

  it("without a session: sends the user to /login, whose mount sends ready; a late update check is dropped", async () => {
    const check = deferred<null | { version: string; download: () => Promise<void>; install: () => Promise<void> }>();
    const { services, log } = fakeServices({
      restoreSession: vi.fn(async () => ({ session: null, source: "none" as const })),
      checkUpdateAtBoot: vi.fn(() => check.promise),
    });
    const router = mount(services);
    await settle();
    expect(router.state.location.pathname).toBe("/login");
    expect(screen.getByText("BEM-VINDO")).toBeTruthy();
    expect(readyCount).toBe(1);
    expect(services.trackAppOpened).not.toHaveBeenCalled();
    const update = { version: "9.9.9", download: vi.fn(async () => {}), install: vi.fn(async () => {}) };
    check.resolve(update);
    await settle();
    expect(services.installUpdateAtBoot).not.toHaveBeenCalled();
    expect(log).toContain("stopBackupWorker");
  });

  it("a session without an organisation: app_opened, no pass, ready after the update check, services open", async () => {
    localStorage.removeItem("hymnarion_org_id");
    const check = deferred<null>();
    const { services, log } = fakeServices({ checkUpdateAtBoot: vi.fn(() => check.promise) });
    mount(services);
    await settle();
    expect(services.trackAppOpened).toHaveBeenCalledTimes(1);
    expect(services.syncOrganization).not.toHaveBeenCalled();
    expect(log).not.toContain("startConnectivityMonitor");
    expect(readyCount).toBe(0);
    check.resolve(null);
    await settle();
    expect(readyCount).toBe(1);
    expect(screen.getByText("cultos")).toBeTruthy();
  });

  it("offline with a cached session: logs the cache line, the failed pass skips every follow-up, and ready still comes", async () => {
    const { services, cloud } = fakeServices({
      restoreSession: vi.fn(async () => ({ session, source: "cached" as const })),
      syncOrganization: vi.fn(async () => Promise.reject(new Error("Failed to fetch"))),
    });
    mount(services);
    await settle();
    expect(console.info).toHaveBeenCalledWith("[boot] sessão restaurada do cache (offline)");
    expect(console.warn).toHaveBeenCalledWith("[boot] sync/backfill falhou (offline?):", expect.any(Error));
    expect(services.refreshPermissions).not.toHaveBeenCalled();
    expect(services.cleanupOrphanedAudio).not.toHaveBeenCalled();
    expect(services.durations!.reconcileDurations).not.toHaveBeenCalled();
    // Only the mount's own account refresh ran, not the one after a pass.
    expect(cloud.refreshAccount).toHaveBeenCalledTimes(1);
    expect(readyCount).toBe(1);
    expect(screen.getByText("cultos")).toBeTruthy();
  });

  it("a failed session restore logs, clears the session and goes to /login", async () => {
    const { services } = fakeServices({ restoreSession: vi.fn(async () => Promise.reject(new Error("boom"))) });
    const router = mount(services);
    await settle();
    expect(console.warn).toHaveBeenCalledWith("[boot] getSession falhou:", expect.any(Error));
    expect(router.state.location.pathname).toBe("/login");
  });

  it("an update found at boot: the start page hears its version, the install runs and the root sends no ready", async () => {
    const updating: string[] = [];
    const onUpdating = (event: Event) => updating.push((event as CustomEvent<{ version: string }>).detail.version);
    window.addEventListener(UPDATING_EVENT, onUpdating);
    const update = { version: "0.21.0", download: vi.fn(async () => {}), install: vi.fn(async () => {}) };
    const { services } = fakeServices({
      checkUpdateAtBoot: vi.fn(async () => update),
      installUpdateAtBoot: vi.fn(() => new Promise<void>(() => {})),
    });
    mount(services);
    await settle();
    expect(updating).toEqual(["0.21.0"]);
    expect(services.installUpdateAtBoot).toHaveBeenCalledWith(update);
    expect(readyCount).toBe(0);
    window.removeEventListener(UPDATING_EVENT, onUpdating);
  });

  it("a failed boot install is reported and the boot goes on to ready", async () => {
    const { services } = fakeServices({
      checkUpdateAtBoot: vi.fn(async () => ({ version: "0.21.0", download: async () => {}, install: async () => {} })),
      installUpdateAtBoot: vi.fn(async () => Promise.reject(new Error("bad signature"))),
    });
    mount(services);
    await settle();
    expect(console.error).toHaveBeenCalledWith("[update-notification:boot-install-falhou]", expect.any(Error));
    expect(readyCount).toBe(1);
  });

  it("waits at most 5 s for a first reconcile, stores the flag only when it ends, and later boots only backfill", async () => {
    const reconcile = deferred<{ updated: number; total: number }>();
    const { services } = fakeServices();
    services.durations!.reconcileDurations = vi.fn(() => reconcile.promise);
    mount(services);
    await settle();
    expect(readyCount).toBe(0);
    await act(() => vi.advanceTimersByTimeAsync(4_999));
    expect(readyCount).toBe(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(readyCount).toBe(1);
    expect(localStorage.getItem(DURATION_RECONCILED_KEY)).toBeNull();
    reconcile.resolve({ updated: 7, total: 2000 });
    await settle();
    expect(localStorage.getItem(DURATION_RECONCILED_KEY)).not.toBeNull();
    expect(console.info).not.toHaveBeenCalledWith(expect.stringContaining("[boot] duração"));

    cleanup();
    mount(services);
    await settle();
    expect(services.durations!.backfillMissingDurations).toHaveBeenCalledWith(ORG);
    expect(services.durations!.reconcileDurations).toHaveBeenCalledTimes(1);
  });

  it("restarts the backup worker on a cloud status change and runs the initial backup only on becoming connected", async () => {
    const { services, cloud, log } = fakeServices();
    cloud.status = "quota_full";
    mount(services);
    await settle();
    log.length = 0;
    act(() => cloud.setStatus("connected"));
    expect(log).toEqual(["stopBackupWorker", `startBackupWorker(${ORG},connected)`, `runInitialBackup("${ORG}")`]);
    log.length = 0;
    act(() => cloud.setStatus("quota_full"));
    expect(log).toEqual(["stopBackupWorker", `startBackupWorker(${ORG},quota_full)`]);
  });

  it("for a provider deep link of the current organisation only, runs a pass and then refreshes the account", async () => {
    const { services, cloud, log } = fakeServices();
    mount(services);
    await settle();
    const handler = (
      vi.mocked(cloud.listenOAuthDeepLinks).mock.calls[0] as unknown as [
        (action: { kind: "oauth-success"; orgId: string }) => void,
      ]
    )[0];
    cloud.refreshAccount.mockClear();
    log.length = 0;
    cloud.refreshAccount.mockImplementation(async () => void log.push("refreshAccount"));
    handler({ kind: "oauth-success", orgId: "other" });
    handler({ kind: "oauth-success", orgId: ORG });
    await settle();
    expect(cloud.refreshAccount.mock.calls).toEqual([[ORG]]);
    expect(log).toEqual([`syncOrganization("${ORG}")`, "refreshAccount"]);
  });

  it("flushes analytics every minute while mounted and stops every service when it unmounts", async () => {
    const { services, log } = fakeServices();
    mount(services);
    await settle();
    vi.mocked(services.flushAnalyticsQueue).mockClear();
    await act(() => vi.advanceTimersByTimeAsync(120_000));
    expect(services.flushAnalyticsQueue).toHaveBeenCalledTimes(2);
    window.dispatchEvent(new Event("beforeunload"));
    expect(services.flushPlaybackOnUnload).toHaveBeenCalledTimes(1);
    cleanup();
    expect(log).toEqual(
      expect.arrayContaining(["stopBackupWorker", "unsubscribeOrgChanges", "stopConnectivityMonitor", "stopDeepLinks"]),
    );
    await act(() => vi.advanceTimersByTimeAsync(120_000));
    expect(services.flushAnalyticsQueue).toHaveBeenCalledTimes(2);
  });

  it("the first auth report names the crash reports' user and organisation, and never signs a start out", async () => {
    type AuthListener = Parameters<BootServices["onAuthChange"]>[0];
    let listener: AuthListener | null = null;
    const { services } = fakeServices({
      onAuthChange: (next) => {
        listener = next;
        return () => (listener = null);
      },
    });
    mount(services);
    await settle();
    act(() => listener!("INITIAL_SESSION", session));
    expect(services.setCrashReportUser).toHaveBeenLastCalledWith({ id: "u1", orgId: ORG });
    // Offline the client's first report is empty: the restored session stays, and so does the user.
    act(() => listener!("INITIAL_SESSION", null));
    expect(services.setCrashReportUser).toHaveBeenCalledTimes(1);
    expect(useAuthStore.getState().user?.id).toBe("u1");
  });

  it("a sign-out after the boot leads to /login, also one that only ended the session locally", async () => {
    const { services } = fakeServices();
    const router = mount(services);
    await settle();
    act(() => useAuthStore.setState({ user: null, session: null, loading: false }));
    await settle();
    expect(router.state.location.pathname).toBe("/login");
  });
});

describe("mount", () => {
  it("sends ready 5 s after the bundle mounts, whatever the boot is doing", async () => {
    const container = document.createElement("div");
    document.body.appendChild(container);
    const root = mountApp(container, [{ path: "*", element: <p>carregando</p> }]);
    await act(() => vi.advanceTimersByTimeAsync(4_999));
    expect(readyCount).toBe(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(readyCount).toBe(1);
    act(() => root.unmount());
    container.remove();
  });
});
