// What the integrations tab reads: counts and sizes of the songs' backups, and who may manage
// the integration.
import { fileSize } from "../platform";
import { getDatabase, supabase } from "../core";
import { findSongFile } from "../media";

export interface AdminEntry {
  id: string;
  name: string;
  roleName: string;
}

export async function countUploadedSongs(orgId: string): Promise<number> {
  const db = await getDatabase();
  const rows = await db.select<{ cnt: number }[]>(
    "SELECT COUNT(*) as cnt FROM songs WHERE org_id = ? AND backup_status = ?",
    [orgId, "uploaded"],
  );
  return Number(rows[0]?.cnt ?? 0);
}

export async function sumBackedUpBytes(orgId: string): Promise<number> {
  const db = await getDatabase();
  const rows = await db.select<{ total: number | null }[]>(
    "SELECT SUM(cloud_file_size) as total FROM songs WHERE org_id = ? AND backup_status = 'uploaded' AND cloud_file_size IS NOT NULL",
    [orgId],
  );
  return Number(rows[0]?.total ?? 0);
}

/** Songs without a backup, and the bytes of those that have a local file to send. */
export async function pendingBackups(orgId: string): Promise<{ count: number; bytes: number }> {
  const db = await getDatabase();
  const rows = await db.select<{ id: string }[]>(
    "SELECT id FROM songs WHERE org_id = ? AND backup_status != 'uploaded'",
    [orgId],
  );
  let bytes = 0;
  for (const { id } of rows) {
    const path = await findSongFile(id).catch(() => null);
    if (path) bytes += await fileSize(path).catch(() => 0);
  }
  return { count: rows.length, bytes };
}

export async function loadIntegrationAdmins(orgId: string): Promise<AdminEntry[]> {
  const db = await getDatabase();
  const idRows = await db.select<{ user_id: string }[]>(
    `SELECT owner_id AS user_id FROM orgs WHERE id = ? AND owner_id IS NOT NULL
     UNION
     SELECT ura.user_id FROM user_role_assignments ura
       JOIN role_permissions rp ON rp.role_id = ura.role_id
      WHERE ura.org_id = ? AND rp.permission = 'manage_integrations'`,
    [orgId, orgId],
  );
  const ids = idRows.map((row) => row.user_id);
  if (ids.length === 0) return [];
  const names = new Map<string, string>();
  const { data } = await supabase.from("user_profiles").select("user_id, full_name").in("user_id", ids);
  for (const row of (data ?? []) as { user_id: string; full_name: string | null }[]) {
    if (row.full_name) names.set(row.user_id, row.full_name);
  }
  const roles = new Map<string, string>();
  const placeholders = ids.map(() => "?").join(", ");
  const roleRows = await db.select<{ user_id: string; role_name: string }[]>(
    `SELECT ura.user_id, r.name AS role_name FROM user_role_assignments ura JOIN roles r ON r.id = ura.role_id
      WHERE ura.org_id = ? AND ura.user_id IN (${placeholders})`,
    [orgId, ...ids],
  );
  for (const row of roleRows) roles.set(row.user_id, row.role_name);
  return ids.map((id) => ({ id, name: names.get(id) ?? "Membro", roleName: roles.get(id) ?? "Dono" }));
}
