// Whether the backend is reachable: a HEAD probe shortly after start and then periodically,
// plus the browser's own online and offline events. A return to online is announced to the
// subscribers of onBackOnline (queued analytics, the realtime feed).
import { create } from "zustand";
import { fetch as hostFetch } from "../platform";
import { appConfig } from "./settings";

export const PROBE_TIMEOUT_MS = 5_000;
export const FIRST_PROBE_DELAY_MS = 3_000;
export const PROBE_INTERVAL_MS = 30_000;

const browserOnline = () => typeof navigator === "undefined" || navigator.onLine !== false;

interface ConnectivityState {
  online: boolean;
  setOnline: (online: boolean) => void;
}

export const useConnectivityStore = create<ConnectivityState>()((set) => ({
  online: browserOnline(),
  setOnline: (online) => set({ online }),
}));

export function useOnline(): boolean {
  return useConnectivityStore((state) => state.online);
}

type BackOnlineListener = () => void;
const backOnlineListeners = new Set<BackOnlineListener>();

/** Runs `listener` each time a check turns the state from offline to online; answers the removal. */
export function onBackOnline(listener: BackOnlineListener): () => void {
  backOnlineListeners.add(listener);
  return () => backOnlineListeners.delete(listener);
}

export async function probeBackend(): Promise<boolean> {
  if (!browserOnline()) return false;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PROBE_TIMEOUT_MS);
  try {
    const response = await hostFetch(`${appConfig.supabaseUrl}/rest/v1/`, {
      method: "HEAD",
      headers: { apikey: appConfig.supabaseAnonKey },
      signal: controller.signal,
    });
    return response.status >= 200 && response.status <= 499;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}

export async function checkConnectivity(): Promise<void> {
  const reachable = await probeBackend();
  const store = useConnectivityStore.getState();
  if (reachable === store.online) return;
  store.setOnline(reachable);
  if (!reachable) return;
  for (const listener of [...backOnlineListeners]) listener();
}

let probeTimer: ReturnType<typeof setInterval> | null = null;
let listenersInstalled = false;

const onBrowserOnline = () => void checkConnectivity();
const onBrowserOffline = () => useConnectivityStore.getState().setOnline(false);

export function startConnectivityMonitor(): void {
  if (!listenersInstalled) {
    window.addEventListener("online", onBrowserOnline);
    window.addEventListener("offline", onBrowserOffline);
    listenersInstalled = true;
  }
  if (probeTimer === null) {
    setTimeout(() => void checkConnectivity(), FIRST_PROBE_DELAY_MS);
    probeTimer = setInterval(() => void checkConnectivity(), PROBE_INTERVAL_MS);
  }
}

export function stopConnectivityMonitor(): void {
  if (probeTimer !== null) clearInterval(probeTimer);
  probeTimer = null;
  if (listenersInstalled) {
    window.removeEventListener("online", onBrowserOnline);
    window.removeEventListener("offline", onBrowserOffline);
    listenersInstalled = false;
  }
}
