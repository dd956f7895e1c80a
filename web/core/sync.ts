// Pull synchronisation of one organisation's mirror. Songs, ministries, services and roles come
// by change since the mark; everything else is pulled whole. Rows gone from the backend are
// pruned by comparing ids, and passes of one organisation never overlap.
import type { Database } from "../platform";
import { getDatabase, getLastSync, setLastSync } from "./database";
import { bumpMirrorRevision } from "./mirrorRevision";
import { supabase } from "./supabase";

export const EPOCH = "1970-01-01T00:00:00Z";

/** The mark is taken this much before the server time, so rows committed while a pass ran are fetched again. */
export const SYNC_MARK_MARGIN_MS = 60_000;

const SONG_COLUMNS = [
  "id", "org_id", "youtube_url", "title", "artist", "thumbnail_url", "duration_seconds", "song_type",
  "cloud_file_id", "cloud_file_size", "cloud_file_hash", "source", "original_format", "backup_status",
  "created_at", "updated_at",
] as const;
const GROUP_COLUMNS = ["id", "org_id", "name", "color_index", "updated_at"] as const;
const PLAYLIST_COLUMNS = ["id", "org_id", "name", "scheduled_at", "scheduled_end", "created_at", "updated_at"] as const;
const ENTRY_COLUMNS = ["playlist_id", "section_id", "song_id", "position", "group_id", "section_label"] as const;
const ORG_COLUMNS = ["id", "name", "owner_id", "city", "timezone", "updated_at"] as const;
const MEMBER_COLUMNS = ["user_id", "org_id", "joined_at"] as const;
const ROLE_COLUMNS = ["id", "org_id", "name", "updated_at"] as const;
const ASSIGNMENT_COLUMNS = ["id", "user_id", "org_id", "role_id", "group_id"] as const;
const INVITE_COLUMNS = ["id", "org_id", "code", "label", "created_by", "expires_at", "is_active"] as const;
const CLOUD_COLUMNS = [
  "org_id", "provider", "account_email", "account_user_id", "app_folder_id", "connected_by", "connected_at",
  "last_quota_total", "last_quota_used", "last_quota_check_at", "updated_at",
] as const;

type Row = Record<string, unknown>;
interface QueryResult { data: unknown; error: { message: string } | null }

const list = (columns: readonly string[]) => columns.join(", ");

/** The queries of one pass, checked in this order; each failure is named with its label. */
function passQueries(orgId: string, since: string) {
  return [
    ["songs", supabase.from("songs").select(list(SONG_COLUMNS)).eq("org_id", orgId).gte("updated_at", since)],
    ["groups", supabase.from("groups").select(list(GROUP_COLUMNS)).eq("org_id", orgId).gte("updated_at", since)],
    ["playlists", supabase.from("playlists").select(list(PLAYLIST_COLUMNS)).eq("org_id", orgId).gte("updated_at", since)],
    ["song_groups", supabase.from("song_groups").select("song_id, group_id, songs!inner(org_id)").eq("songs.org_id", orgId)],
    ["playlist_songs", supabase.from("playlist_songs").select(`${list(ENTRY_COLUMNS)}, playlists!inner(org_id)`).eq("playlists.org_id", orgId)],
    ["organization", supabase.from("organizations").select("id, name, owner_id, city, timezone, created_at, updated_at").eq("id", orgId).single()],
    ["organization_members", supabase.from("organization_members").select(list(MEMBER_COLUMNS)).eq("org_id", orgId)],
    ["roles", supabase.from("roles").select(list(ROLE_COLUMNS)).eq("org_id", orgId).gte("updated_at", since)],
    ["role_permissions", supabase.from("role_permissions").select("role_id, permission, roles!inner(org_id)").eq("roles.org_id", orgId)],
    ["user_role_assignments", supabase.from("user_role_assignments").select(list(ASSIGNMENT_COLUMNS)).eq("org_id", orgId)],
    ["org_invite_codes", supabase.from("org_invite_codes").select(list(INVITE_COLUMNS)).eq("org_id", orgId)],
    ["roles (full)", supabase.from("roles").select("id").eq("org_id", orgId)],
    ["cloud_storage_accounts", supabase.from("cloud_storage_accounts_public").select(list(CLOUD_COLUMNS)).eq("org_id", orgId).maybeSingle()],
    // Ids only: what the backend still holds, so rows deleted there leave the mirror too.
    ["songs (ids)", supabase.from("songs").select("id").eq("org_id", orgId)],
    ["groups (ids)", supabase.from("groups").select("id").eq("org_id", orgId)],
    ["playlists (ids)", supabase.from("playlists").select("id").eq("org_id", orgId)],
  ] as const;
}

interface PassData {
  songs: Row[]; groups: Row[]; playlists: Row[]; links: Row[]; entries: Row[]; org: Row | null;
  members: Row[]; roles: Row[]; grants: Row[]; assignments: Row[]; invites: Row[]; roleIds: string[];
  cloud: Row | null; songIds: string[]; groupIds: string[]; playlistIds: string[];
}

async function fetchPass(orgId: string, since: string): Promise<PassData> {
  const queries = passQueries(orgId, since);
  const results = (await Promise.all(queries.map(([, query]) => query))) as QueryResult[];
  results.forEach((result, i) => {
    if (result.error) throw new Error(`sync ${queries[i][0]} failed: ${result.error.message}`);
  });
  const rows = (i: number) => (results[i].data ?? []) as Row[];
  const ids = (i: number) => rows(i).map((row) => String(row.id));
  return {
    songs: rows(0), groups: rows(1), playlists: rows(2), links: rows(3), entries: rows(4),
    org: (results[5].data as Row | null) ?? null, members: rows(6), roles: rows(7), grants: rows(8),
    assignments: rows(9), invites: rows(10), roleIds: ids(11), cloud: (results[12].data as Row | null) ?? null,
    songIds: ids(13), groupIds: ids(14), playlistIds: ids(15),
  };
}

async function serverTime(): Promise<number> {
  const { data, error } = await supabase.rpc("server_now");
  if (error) throw new Error(`sync server_now failed: ${error.message}`);
  const time = Date.parse(String(data));
  if (Number.isNaN(time)) throw new Error(`sync server_now failed: not a time: ${String(data)}`);
  return time;
}

function sinceFor(mark: string | null, passTime: number): string {
  if (!mark) return EPOCH;
  const markTime = Date.parse(mark);
  // A mark after the backend's clock (its clock or data went back) pulls everything again.
  return Number.isNaN(markTime) || markTime > passTime ? EPOCH : mark;
}

function insertOrReplace(table: string, columns: readonly string[]): string {
  return `INSERT OR REPLACE INTO ${table} (${list(columns)}) VALUES (${columns.map(() => "?").join(", ")})`;
}

const placeholders = (count: number) => Array.from({ length: count }, () => "?").join(", ");
const values = (row: Row, columns: readonly string[]) => columns.map((column) => row[column] ?? null);

const IN_LIST_CHUNK = 500;

async function deleteByIds(db: Database, statementPrefix: string, ids: string[]): Promise<void> {
  for (let start = 0; start < ids.length; start += IN_LIST_CHUNK) {
    const chunk = ids.slice(start, start + IN_LIST_CHUNK);
    await db.execute(`${statementPrefix} (${placeholders(chunk.length)})`, chunk);
  }
}

/** Removes the organisation's rows of `table` whose ids the backend no longer holds; answers the removed ids. */
async function pruneMissing(db: Database, table: string, orgId: string, backendIds: string[], changed: Row[]): Promise<string[]> {
  const keep = new Set([...backendIds, ...changed.map((row) => String(row.id))]);
  const local = await db.select<{ id: string }[]>(`SELECT id FROM ${table} WHERE org_id = ?`, [orgId]);
  const stale = local.map((row) => row.id).filter((id) => !keep.has(id));
  await deleteByIds(db, `DELETE FROM ${table} WHERE id IN`, stale);
  return stale;
}

async function writePass(db: Database, orgId: string, d: PassData): Promise<void> {
  // Deleted parents go first; their links and entries leave with them by cascade.
  await pruneMissing(db, "songs", orgId, d.songIds, d.songs);
  await pruneMissing(db, "groups", orgId, d.groupIds, d.groups);
  await pruneMissing(db, "playlists", orgId, d.playlistIds, d.playlists);
  const staleRoles = await pruneMissing(db, "roles", orgId, d.roleIds, d.roles);
  await deleteByIds(db, "DELETE FROM role_permissions WHERE role_id IN", staleRoles);

  const songSql = insertOrReplace("songs", SONG_COLUMNS);
  for (const song of d.songs) {
    await db.execute(songSql, values({
      ...song,
      song_type: song.song_type ?? "normal",
      source: song.source ?? "youtube",
      backup_status: song.backup_status ?? "pending",
    }, SONG_COLUMNS));
  }
  const groupSql = insertOrReplace("groups", GROUP_COLUMNS);
  for (const group of d.groups) {
    await db.execute(groupSql, values({ ...group, color_index: group.color_index ?? 0 }, GROUP_COLUMNS));
  }
  const playlistSql = insertOrReplace("playlists", PLAYLIST_COLUMNS);
  for (const playlist of d.playlists) await db.execute(playlistSql, values(playlist, PLAYLIST_COLUMNS));

  // Links and entries come whole and after their parents, whose replacement removed them by cascade.
  await db.execute("DELETE FROM song_groups WHERE song_id IN (SELECT id FROM songs WHERE org_id = ?)", [orgId]);
  const linkSql = insertOrReplace("song_groups", ["song_id", "group_id"]);
  for (const link of d.links) await db.execute(linkSql, values(link, ["song_id", "group_id"]));

  await db.execute("DELETE FROM playlist_songs WHERE playlist_id IN (SELECT id FROM playlists WHERE org_id = ?)", [orgId]);
  const entrySql = `INSERT INTO playlist_songs (${list(ENTRY_COLUMNS)}) VALUES (${placeholders(ENTRY_COLUMNS.length)})`;
  for (const entry of d.entries) await db.execute(entrySql, values(entry, ENTRY_COLUMNS));

  if (d.org) await db.execute(insertOrReplace("orgs", ORG_COLUMNS), values(d.org, ORG_COLUMNS));

  await db.execute("DELETE FROM organization_members WHERE org_id = ?", [orgId]);
  const memberSql = insertOrReplace("organization_members", MEMBER_COLUMNS);
  for (const member of d.members) await db.execute(memberSql, values(member, MEMBER_COLUMNS));

  const roleSql = insertOrReplace("roles", ROLE_COLUMNS);
  for (const role of d.roles) await db.execute(roleSql, values(role, ROLE_COLUMNS));

  if (d.roleIds.length > 0) await deleteByIds(db, "DELETE FROM role_permissions WHERE role_id IN", d.roleIds);
  const grantSql = insertOrReplace("role_permissions", ["role_id", "permission"]);
  for (const grant of d.grants) await db.execute(grantSql, values(grant, ["role_id", "permission"]));

  await db.execute("DELETE FROM user_role_assignments WHERE org_id = ?", [orgId]);
  const assignmentSql = insertOrReplace("user_role_assignments", ASSIGNMENT_COLUMNS);
  for (const assignment of d.assignments) await db.execute(assignmentSql, values(assignment, ASSIGNMENT_COLUMNS));

  await db.execute("DELETE FROM org_invite_codes WHERE org_id = ?", [orgId]);
  const inviteSql = insertOrReplace("org_invite_codes", INVITE_COLUMNS);
  for (const invite of d.invites) {
    await db.execute(inviteSql, values({ ...invite, is_active: invite.is_active === true ? 1 : 0 }, INVITE_COLUMNS));
  }

  if (d.cloud) await db.execute(insertOrReplace("cloud_storage_accounts", CLOUD_COLUMNS), values(d.cloud, CLOUD_COLUMNS));
  else await db.execute("DELETE FROM cloud_storage_accounts WHERE org_id = ?", [orgId]);
}

async function runPass(orgId: string): Promise<void> {
  const db = await getDatabase();
  const passTime = await serverTime();
  const since = sinceFor(await getLastSync(orgId), passTime);
  const data = await fetchPass(orgId, since);
  try {
    await writePass(db, orgId, data);
  } finally {
    // Also after a failed write: the rows written so far are in the mirror.
    bumpMirrorRevision();
  }
  await setLastSync(orgId, new Date(passTime - SYNC_MARK_MARGIN_MS).toISOString());
}

// Per organisation: the latest pass (running or waiting) and the one waiting behind a running pass.
const latest = new Map<string, Promise<void>>();
const waiting = new Map<string, Promise<void>>();

/**
 * One pass for the organisation. A call while a pass of the same organisation runs is answered by a
 * single pass started after it, shared by every caller that asked meanwhile.
 */
export function syncOrganization(orgId: string): Promise<void> {
  const queued = waiting.get(orgId);
  if (queued) return queued;
  const running = latest.get(orgId);
  let pass: Promise<void>;
  if (running) {
    pass = running.catch(() => {}).then(() => {
      waiting.delete(orgId);
      return runPass(orgId);
    });
    waiting.set(orgId, pass);
  } else {
    pass = runPass(orgId);
  }
  latest.set(orgId, pass);
  pass.then(forget, forget);
  function forget() {
    if (latest.get(orgId) === pass) latest.delete(orgId);
  }
  return pass;
}
