// What the signed-in user may do in the current organisation, computed from the mirror:
// the owner may do everything; others what their organisation-wide roles grant.
import { create } from "zustand";
import { onSignedOut, useAuthStore } from "./auth";
import { getDatabase } from "./database";
import type { Permission } from "./types";

interface PermissionsState {
  perms: Permission[];
  isOwner: boolean;
  loaded: boolean;
  refresh: (orgId: string | null | undefined) => Promise<void>;
  clear: () => void;
}

export const usePermissionsStore = create<PermissionsState>()((set) => ({
  perms: [],
  isOwner: false,
  loaded: false,
  refresh: async (orgId) => {
    const userId = useAuthStore.getState().user?.id;
    if (!userId || !orgId) {
      set({ perms: [], isOwner: false, loaded: true });
      return;
    }
    const db = await getDatabase();
    // The two reads go out together; a failure of the first is still the one reported.
    const ownersRead = db.select<{ owner_id: string }[]>("SELECT owner_id FROM orgs WHERE id = ?", [orgId]);
    const grantedRead = db.select<{ permission: Permission }[]>(
      `SELECT DISTINCT rp.permission AS permission
         FROM role_permissions rp
         JOIN user_role_assignments ura ON ura.role_id = rp.role_id
        WHERE ura.user_id = ? AND ura.org_id = ? AND ura.group_id IS NULL`,
      [userId, orgId],
    );
    grantedRead.catch(() => {});
    const owners = await ownersRead;
    const granted = await grantedRead;
    set({
      perms: [...new Set(granted.map((row) => row.permission))],
      isOwner: owners[0]?.owner_id === userId,
      loaded: true,
    });
  },
  clear: () => set({ perms: [], isOwner: false, loaded: false }),
}));

// Signing out forgets what the user could do.
onSignedOut(() => usePermissionsStore.getState().clear());

export function usePermission(permission: Permission): boolean {
  return usePermissionsStore((state) => state.isOwner || state.perms.includes(permission));
}
