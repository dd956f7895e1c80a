// The current organisation: its id lives in the web view's local storage.
export const CURRENT_ORG_KEY = "hymnarion_org_id";

export function getCurrentOrgId(): string | null {
  try {
    const value = window.localStorage.getItem(CURRENT_ORG_KEY);
    return value ? value : null;
  } catch {
    return null;
  }
}
