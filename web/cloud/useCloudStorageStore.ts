// The organisation's cloud account as the mirror knows it, the live quota, and whether backups
// may run. Screens read `status`; the shell restarts the backup worker on each change.
import { create } from "zustand";
import {
  getDatabase,
  getLastSync,
  isPermissionRefusal,
  reportError,
  type CloudStorageAccount,
  type RpcEnvelope,
} from "../core";
import { getQuota, type CloudQuota } from "./cloudStorageClient";

export type CloudStatus = "unknown" | "disconnected" | "connected" | "quota_full" | "token_expired";

export type { CloudStorageAccount };

export interface CloudStorageState {
  account: CloudStorageAccount | null;
  quota: CloudQuota | null;
  status: CloudStatus;
  refreshing: boolean;
  refreshAccount: (orgId: string) => Promise<void>;
  clearAccount: (orgId: string) => Promise<void>;
  refreshQuota: (orgId: string) => Promise<void>;
  setStatus: (status: CloudStatus) => void;
}

const ACCOUNT_QUERY =
  "SELECT org_id, provider, account_email, account_user_id, app_folder_id, connected_by, connected_at, last_quota_total, last_quota_used, last_quota_check_at, updated_at FROM cloud_storage_accounts WHERE org_id = ?";

function statusByUsage(used: number, total: number): CloudStatus {
  return total > 0 && used / total >= 1 ? "quota_full" : "connected";
}

// A refresh asked for while one runs is run once more after it, so an account row that a
// synchronisation brought in during the first read is not missed.
let refreshAgain: string | null = null;

export const useCloudStorageStore = create<CloudStorageState>()((set, get) => ({
  account: null,
  quota: null,
  status: "unknown",
  refreshing: false,

  refreshAccount: async (orgId) => {
    if (get().refreshing) {
      refreshAgain = orgId;
      return;
    }
    set({ refreshing: true });
    try {
      const db = await getDatabase();
      const rows = await db.select<CloudStorageAccount[]>(ACCOUNT_QUERY, [orgId]);
      const row = rows[0];
      if (row) {
        const used = row.last_quota_used ?? 0;
        const total = row.last_quota_total ?? 0;
        set({
          account: row,
          quota: total > 0 ? { total, used, available: Math.max(0, total - used) } : null,
          status: statusByUsage(used, total),
        });
      } else {
        const mark = await getLastSync(orgId);
        set({ account: null, quota: null, status: mark ? "disconnected" : "unknown" });
      }
    } finally {
      set({ refreshing: false });
      const again = refreshAgain;
      refreshAgain = null;
      if (again)
        void get()
          .refreshAccount(again)
          .catch((error) => reportError(error, { feature: "cloud-storage", step: "refresh-account" }));
    }
  },

  clearAccount: async (orgId) => {
    const db = await getDatabase();
    await db.execute("DELETE FROM cloud_storage_accounts WHERE org_id = ?", [orgId]);
    set({ account: null, quota: null, status: "disconnected" });
  },

  refreshQuota: async (orgId) => {
    try {
      const quota = await getQuota(orgId);
      set({ quota, status: statusByUsage(quota.used, quota.total) });
    } catch (error) {
      const code = (error as { code?: unknown } | null)?.code;
      if (code === "invalid_grant") {
        set({ status: "token_expired" });
        return;
      }
      reportError(error, { feature: "cloud-storage", step: "refresh-quota", extras: { orgId, code } });
    }
  },

  setStatus: (status) => set({ status }),
}));

export const PERMISSION_DENIED_MESSAGE = "Você não tem permissão para esta ação.";

/** The refusal text for a backend error or envelope that says the user lacks the permission; else null. */
export function permissionErrorMessage(value: unknown): string | null {
  if (!value || typeof value !== "object") return null;
  const record = value as { code?: unknown };
  if (typeof record.code === "string" && isPermissionRefusal({ code: record.code })) return PERMISSION_DENIED_MESSAGE;
  const envelope = value as Partial<RpcEnvelope>;
  if (envelope.ok === false && envelope.error === "forbidden") return PERMISSION_DENIED_MESSAGE;
  return null;
}

/** The store's status for screens outside React and the shell's watch. */
export const getCloudStatus = (): CloudStatus => useCloudStorageStore.getState().status;

export function subscribeCloudStatus(listener: (status: CloudStatus) => void): () => void {
  return useCloudStorageStore.subscribe((state, previous) => {
    if (state.status !== previous.status) listener(state.status);
  });
}
