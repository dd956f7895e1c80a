// Reads of the organisation screens over the local mirror.
import { getDatabase, type InviteCode } from "../core";
import { OWNER_ROLE_NAME } from "./roleNames";

type Count = { cnt: number }[];
const countOf = (rows: Count) => Number(rows[0]?.cnt ?? 0);

export interface ManageHeader {
  name: string | null;
  members: number;
  activeInvites: number;
  roles: number;
}

export async function readManageHeader(orgId: string): Promise<ManageHeader> {
  const db = await getDatabase();
  const [org, members, invites, roles] = await Promise.all([
    db.select<{ name: string }[]>("SELECT name FROM orgs WHERE id = ?", [orgId]),
    db.select<Count>("SELECT COUNT(*) as cnt FROM organization_members WHERE org_id = ?", [orgId]),
    db.select<Count>("SELECT COUNT(*) as cnt FROM org_invite_codes WHERE org_id = ? AND is_active = 1", [orgId]),
    db.select<Count>("SELECT COUNT(*) as cnt FROM roles WHERE org_id = ?", [orgId]),
  ]);
  return {
    name: org[0]?.name ?? null,
    members: countOf(members),
    activeInvites: countOf(invites),
    roles: countOf(roles),
  };
}

export interface OrgInfo {
  org: { name: string; city: string | null; timezone: string } | null;
  members: number;
  ministries: number;
  services: number;
}

export async function readOrgInfo(orgId: string): Promise<OrgInfo> {
  const db = await getDatabase();
  const [org, members, groups, playlists] = await Promise.all([
    db.select<{ name: string; city: string | null; timezone: string }[]>(
      "SELECT name, city, timezone FROM orgs WHERE id = ?",
      [orgId],
    ),
    db.select<Count>("SELECT COUNT(*) as cnt FROM organization_members WHERE org_id = ?", [orgId]),
    db.select<Count>("SELECT COUNT(*) as cnt FROM groups WHERE org_id = ?", [orgId]),
    db.select<Count>("SELECT COUNT(*) as cnt FROM playlists WHERE org_id = ?", [orgId]),
  ]);
  return { org: org[0] ?? null, members: countOf(members), ministries: countOf(groups), services: countOf(playlists) };
}

export async function readOrgName(orgId: string): Promise<string> {
  const db = await getDatabase();
  const rows = await db.select<{ name: string }[]>("SELECT name FROM orgs WHERE id = ?", [orgId]);
  return rows[0]?.name ?? "";
}

export async function readOwnerId(orgId: string): Promise<string> {
  const db = await getDatabase();
  const rows = await db.select<{ owner_id: string }[]>("SELECT owner_id FROM orgs WHERE id = ?", [orgId]);
  return rows[0]?.owner_id ?? "";
}

/** A member as the mirror holds them, before names are known. */
export interface MirrorMember {
  userId: string;
  joinedAt: string;
  roleId: string | null;
  roleName: string | null;
  ministries: string[];
}

/** Members in join order, each with one organisation-wide role (whose role row exists) and their ministries. */
export async function readMembers(orgId: string): Promise<MirrorMember[]> {
  const db = await getDatabase();
  const [members, roles, ministries] = await Promise.all([
    db.select<{ user_id: string; joined_at: string }[]>(
      "SELECT user_id, joined_at FROM organization_members WHERE org_id = ? ORDER BY joined_at ASC",
      [orgId],
    ),
    db.select<{ user_id: string; role_id: string; name: string }[]>(
      `SELECT ura.user_id, ura.role_id, r.name FROM user_role_assignments ura
         JOIN roles r ON r.id = ura.role_id
        WHERE ura.org_id = ? AND ura.group_id IS NULL ORDER BY ura.rowid`,
      [orgId],
    ),
    db.select<{ user_id: string; name: string }[]>(
      `SELECT ura.user_id, g.name FROM user_role_assignments ura
         JOIN groups g ON g.id = ura.group_id
        WHERE ura.org_id = ? AND ura.group_id IS NOT NULL ORDER BY ura.rowid`,
      [orgId],
    ),
  ]);
  const roleOf = new Map<string, { id: string; name: string }>();
  for (const row of roles) if (!roleOf.has(row.user_id)) roleOf.set(row.user_id, { id: row.role_id, name: row.name });
  const ministriesOf = new Map<string, string[]>();
  for (const row of ministries) ministriesOf.set(row.user_id, [...(ministriesOf.get(row.user_id) ?? []), row.name]);
  return members.map((member) => ({
    userId: member.user_id,
    joinedAt: member.joined_at,
    roleId: roleOf.get(member.user_id)?.id ?? null,
    roleName: roleOf.get(member.user_id)?.name ?? null,
    ministries: ministriesOf.get(member.user_id) ?? [],
  }));
}

export type InviteRow = Pick<InviteCode, "id" | "code" | "label" | "expires_at" | "is_active" | "created_by">;

/** Codes not revoked first; within each, codes without expiry first, then the latest expiry first. */
export async function readInvites(orgId: string): Promise<InviteRow[]> {
  const db = await getDatabase();
  return db.select<InviteRow[]>(
    `SELECT id, code, label, expires_at, is_active, created_by FROM org_invite_codes
      WHERE org_id = ? ORDER BY is_active DESC, (expires_at IS NULL) DESC, expires_at DESC`,
    [orgId],
  );
}

export interface RoleRow {
  id: string;
  name: string;
  memberCount: number;
}

/** Roles by name with the owner role last; the count is of organisation-wide assignments only. */
export async function readRoles(orgId: string): Promise<RoleRow[]> {
  const db = await getDatabase();
  const rows = await db.select<{ id: string; name: string; member_count: number }[]>(
    `SELECT r.id, r.name,
            (SELECT COUNT(*) FROM user_role_assignments ura WHERE ura.role_id = r.id AND ura.group_id IS NULL) AS member_count
       FROM roles r WHERE r.org_id = ? ORDER BY (r.name = ?) ASC, r.name ASC`,
    [orgId, OWNER_ROLE_NAME],
  );
  return rows.map((row) => ({ id: row.id, name: row.name, memberCount: Number(row.member_count) }));
}

export async function readRoleKeys(roleId: string): Promise<string[]> {
  const db = await getDatabase();
  const rows = await db.select<{ permission: string }[]>("SELECT permission FROM role_permissions WHERE role_id = ?", [
    roleId,
  ]);
  return rows.map((row) => row.permission);
}

/** The roles the role dialog offers: every role but the owner's, by name. */
export async function readRoleChoices(orgId: string): Promise<{ id: string; name: string }[]> {
  const db = await getDatabase();
  return db.select<{ id: string; name: string }[]>(
    "SELECT id, name FROM roles WHERE org_id = ? AND name <> ? ORDER BY name",
    [orgId, OWNER_ROLE_NAME],
  );
}

export interface MinistryChoices {
  ministries: { id: string; name: string }[];
  memberMinistryIds: string[];
  /** The role that new ministry assignments carry: the member's own, else the owner role, else "". */
  carrierRoleId: string;
}

export async function readMinistryChoices(orgId: string, userId: string): Promise<MinistryChoices> {
  const db = await getDatabase();
  const [ministries, assignments, ownerRole] = await Promise.all([
    db.select<{ id: string; name: string }[]>("SELECT id, name FROM groups WHERE org_id = ? ORDER BY name", [orgId]),
    db.select<{ role_id: string; group_id: string | null }[]>(
      "SELECT role_id, group_id FROM user_role_assignments WHERE org_id = ? AND user_id = ? ORDER BY rowid",
      [orgId, userId],
    ),
    db.select<{ id: string }[]>("SELECT id FROM roles WHERE org_id = ? AND name = ?", [orgId, OWNER_ROLE_NAME]),
  ]);
  const orgWide = assignments.find((row) => row.group_id === null);
  return {
    ministries,
    memberMinistryIds: assignments.flatMap((row) => (row.group_id === null ? [] : [row.group_id])),
    carrierRoleId: orgWide?.role_id ?? ownerRole[0]?.id ?? "",
  };
}

/** Every member but the given user, in the order the database gives them. */
export async function readOtherMemberIds(orgId: string, userId: string): Promise<string[]> {
  const db = await getDatabase();
  const rows = await db.select<{ user_id: string }[]>(
    "SELECT user_id FROM organization_members WHERE org_id = ? AND user_id <> ?",
    [orgId, userId],
  );
  return rows.map((row) => row.user_id);
}

/** Removes a role that the backend confirmed deleted: passes never remove roles. */
export async function deleteLocalRole(roleId: string): Promise<void> {
  const db = await getDatabase();
  await db.execute("DELETE FROM role_permissions WHERE role_id = ?", [roleId]);
  await db.execute("DELETE FROM roles WHERE id = ?", [roleId]);
}
