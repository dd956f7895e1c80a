// The tabs of the manage page; each key is also the value of the address's "tab" parameter.
import type { Permission } from "../core";

export type ManageTabKey = "info" | "members" | "invites" | "roles" | "integrations" | "danger";

export interface ManageTab {
  key: ManageTabKey;
  label: string;
  /** The key a user must hold to see the tab; none for everyone. */
  requires: Permission | null;
}

export const MANAGE_TABS: readonly ManageTab[] = [
  { key: "info", label: "Informações", requires: null },
  { key: "members", label: "Membros", requires: null },
  { key: "invites", label: "Convites", requires: "manage_members" },
  { key: "roles", label: "Papéis", requires: "manage_roles" },
  { key: "integrations", label: "Integrações", requires: null },
  { key: "danger", label: "Configurações", requires: null },
];

export const DEFAULT_MANAGE_TAB: ManageTabKey = "members";

/** Every tab component of the page takes these. */
export interface ManageTabProps {
  orgId: string;
  active: boolean;
}

export function visibleTabs(holds: (permission: Permission) => boolean): ManageTab[] {
  return MANAGE_TABS.filter((tab) => tab.requires === null || holds(tab.requires));
}

/** The tab shown for the address's parameter: "members" when absent, unknown or not visible. */
export function selectedTab(requested: string | null, visible: readonly ManageTab[]): ManageTabKey {
  const match = visible.find((tab) => tab.key === (requested ?? DEFAULT_MANAGE_TAB));
  return match ? match.key : DEFAULT_MANAGE_TAB;
}
