// The current organisation: its id lives in the web view's local storage under
// "hymnarion_org_id". Changes made through this module reach every subscriber, so screens
// render again when the organisation changes.
import { useSyncExternalStore } from "react";

export const CURRENT_ORG_KEY = "hymnarion_org_id";

type OrgListener = (orgId: string | null) => void;
const listeners = new Set<OrgListener>();

function storage(): Storage | null {
  try {
    return typeof window === "undefined" ? null : window.localStorage;
  } catch {
    return null;
  }
}

export function getCurrentOrgId(): string | null {
  try {
    const value = storage()?.getItem(CURRENT_ORG_KEY);
    return value ? value : null;
  } catch {
    return null;
  }
}

/** Stores the current organisation (null or empty removes it) and tells every subscriber. */
export function setCurrentOrgId(orgId: string | null): void {
  const before = getCurrentOrgId();
  try {
    if (orgId) storage()?.setItem(CURRENT_ORG_KEY, orgId);
    else storage()?.removeItem(CURRENT_ORG_KEY);
  } catch (error) {
    console.warn("[org] could not store the current organisation:", error);
  }
  const after = getCurrentOrgId();
  if (after !== before) notify(after);
}

function notify(orgId: string | null): void {
  for (const listener of [...listeners]) {
    try {
      listener(orgId);
    } catch (error) {
      console.error("[org] listener failed:", error);
    }
  }
}

/** Calls `listener` with the new id after each change; answers the function that stops it. */
export function subscribeCurrentOrg(listener: OrgListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** The current organisation id; the component renders again whenever it changes. */
export function useCurrentOrgId(): string | null {
  return useSyncExternalStore(subscribeCurrentOrg, getCurrentOrgId);
}
