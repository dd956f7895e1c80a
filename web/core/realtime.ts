// The realtime change feed of the current organisation: every burst of row changes, a window
// focus and a return to online lead to one debounced synchronisation pass.
import type { RealtimeChannel } from "@supabase/supabase-js";
import { onBackOnline } from "./connectivity";
import { getCurrentOrgId } from "./currentOrg";
import { reportError } from "./errors";
import { REALTIME_TABLES } from "./mirrorTables";
import { usePermissionsStore } from "./permissions";
import { supabase } from "./supabase";
import { syncOrganization } from "./sync";

export const RESYNC_DEBOUNCE_MS = 500;

let channel: RealtimeChannel | null = null;
let subscribedOrgId: string | null = null;
let focusListener: (() => void) | null = null;
let stopBackOnline: (() => void) | null = null;
let debounceTimer: ReturnType<typeof setTimeout> | null = null;

const browserOnline = () => typeof navigator === "undefined" || navigator.onLine !== false;

function resyncServedOrg(): void {
  if (subscribedOrgId) scheduleResync(subscribedOrgId);
}

export function subscribeOrgChanges(orgId: string): void {
  if (subscribedOrgId === orgId && channel) return;
  unsubscribeOrgChanges();
  subscribedOrgId = orgId;
  try {
    const created = supabase.channel(`org-data:${orgId}`);
    for (const { table, filter } of REALTIME_TABLES) {
      created.on(
        "postgres_changes",
        { event: "*", schema: "public", table, ...(filter ? { filter: `org_id=eq.${orgId}` } : {}) },
        resyncServedOrg,
      );
    }
    created.subscribe();
    channel = created;
  } catch (error) {
    console.warn("[data-sync] Realtime indisponível, usando só focus + polling:", error);
    channel = null;
  }
  focusListener = () => {
    if (browserOnline()) resyncServedOrg();
  };
  window.addEventListener("focus", focusListener);
  // Back online after an offline stretch: catch up on what the feed could not deliver.
  stopBackOnline = onBackOnline(resyncServedOrg);
}

export function unsubscribeOrgChanges(): void {
  if (channel) void supabase.removeChannel(channel);
  channel = null;
  if (focusListener) window.removeEventListener("focus", focusListener);
  focusListener = null;
  stopBackOnline?.();
  stopBackOnline = null;
  if (debounceTimer) clearTimeout(debounceTimer);
  debounceTimer = null;
  subscribedOrgId = null;
}

export function scheduleResync(orgId: string): void {
  if (debounceTimer) clearTimeout(debounceTimer);
  debounceTimer = setTimeout(() => {
    debounceTimer = null;
    void runResync(orgId);
  }, RESYNC_DEBOUNCE_MS);
}

async function runResync(orgId: string): Promise<void> {
  try {
    await syncOrganization(orgId);
  } catch (error) {
    reportError(error, { feature: "sync", step: "reactive-pass" });
    return;
  }
  const current = getCurrentOrgId();
  if (current) {
    usePermissionsStore
      .getState()
      .refresh(current)
      .catch((error) => reportError(error, { feature: "sync", step: "permissions-refresh" }));
  }
}
