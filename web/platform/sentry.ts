// The host's crash-report bridge: envelopes and breadcrumbs of the page's crash reporting go
// to the native crash-report client, which sends them only when an endpoint is configured.
import { invoke } from "./ipc";

interface InjectedBridge {
  debug: boolean;
}

declare global {
  interface Window {
    __HYM_CRASH_REPORT__?: InjectedBridge;
  }
}

/** Sends one envelope as it is: text, or raw bytes for envelopes with binary items. */
export async function sendEnvelope(envelope: string | Uint8Array): Promise<void> {
  if (typeof envelope === "string") await invoke("plugin:sentry|envelope", { envelope });
  else await invoke("plugin:sentry|envelope", {}, { body: envelope });
}

/** Keeps a breadcrumb on the native side for the next report. */
export async function addBreadcrumb(breadcrumb: Record<string, unknown>): Promise<void> {
  await invoke("plugin:sentry|breadcrumb", { breadcrumb });
}

/** The debug flag that the host injected with its crash-report script (false when absent). */
export function bridgeDebug(): boolean {
  return typeof window !== "undefined" && window.__HYM_CRASH_REPORT__?.debug === true;
}
