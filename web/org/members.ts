// The members list: rows built from the mirror and the profiles, their order, the filters and
// the action menu each row offers.
import { memberName, type Profile } from "./profiles";
import type { MirrorMember } from "./queries";
import { OWNER_ROLE_NAME } from "./roleNames";

export type RoleKind = "owner" | "custom" | "none";

export interface MemberRow {
  userId: string;
  name: string;
  email: string;
  roleId: string | null;
  roleName: string | null;
  roleKind: RoleKind;
  ministries: string[];
  joinedAt: string;
  isYou: boolean;
}

// Made at its first use: a collator loads its locale's data, which the program's start does not need.
let nameCollator: Intl.Collator | undefined;
const nameOrder = () => (nameCollator ??= new Intl.Collator("pt-BR"));

/** The owner first, then by name; rows of equal name keep the join order. */
export function buildMemberRows(
  members: readonly MirrorMember[],
  profiles: ReadonlyMap<string, Profile>,
  ownerId: string,
  signedInId: string,
): MemberRow[] {
  const rows = members.map((member): MemberRow => {
    const isOwner = member.userId === ownerId;
    const roleName = member.roleName ?? (isOwner ? OWNER_ROLE_NAME : null);
    return {
      userId: member.userId,
      name: memberName(member.userId, profiles.get(member.userId)),
      email: profiles.get(member.userId)?.email ?? "",
      roleId: member.roleId,
      roleName,
      roleKind: isOwner ? "owner" : roleName ? "custom" : "none",
      ministries: member.ministries,
      joinedAt: member.joinedAt,
      isYou: signedInId !== "" && member.userId === signedInId,
    };
  });
  return rows
    .map((row, index) => ({ row, index }))
    .sort((a, b) => {
      const ownerFirst = Number(b.row.roleKind === "owner") - Number(a.row.roleKind === "owner");
      return ownerFirst || nameOrder().compare(a.row.name, b.row.name) || a.index - b.index;
    })
    .map(({ row }) => row);
}

export const ALL_ROLES = "Todos os papéis";
export const ALL_MINISTRIES = "Todos os ministérios";

const distinct = (values: Iterable<string>) => [...new Set(values)];

/** The role filter's options after its first one: "Dono", then the other names in row order. */
export function roleFilterOptions(rows: readonly MemberRow[]): string[] {
  const names = distinct(rows.flatMap((row) => (row.roleName ? [row.roleName] : [])));
  return [OWNER_ROLE_NAME, ...names.filter((name) => name !== OWNER_ROLE_NAME)];
}

export function ministryFilterOptions(rows: readonly MemberRow[]): string[] {
  return distinct(rows.flatMap((row) => row.ministries));
}

export interface MemberFilters {
  search: string;
  /** A role name, or null for every role. */
  role: string | null;
  /** A ministry name, or null for every ministry. */
  ministry: string | null;
}

export function filterMembers(rows: readonly MemberRow[], filters: MemberFilters): MemberRow[] {
  const needle = filters.search.trim().toLowerCase();
  return rows.filter(
    (row) =>
      (!needle || row.name.toLowerCase().includes(needle) || row.email.toLowerCase().includes(needle)) &&
      (filters.role === null || row.roleName === filters.role) &&
      (filters.ministry === null || row.ministries.includes(filters.ministry)),
  );
}

export type MenuVariant = "admin-on-member" | "admin-on-owner" | "self" | "self-owner";
export type MenuAction = "change-role" | "manage-ministries" | "view-ministries" | "copy-email" | "remove" | "leave";

export type MenuItem =
  | { kind: "action"; action: MenuAction; label: string; danger?: boolean }
  | { kind: "disabled"; label: string }
  | { kind: "separator" };

const line: MenuItem = { kind: "separator" };
const copyEmail: MenuItem = { kind: "action", action: "copy-email", label: "Copiar e-mail" };

export const MEMBER_MENU_ITEMS: Record<MenuVariant, readonly MenuItem[]> = {
  "admin-on-member": [
    { kind: "action", action: "change-role", label: "Alterar papel…" },
    { kind: "action", action: "manage-ministries", label: "Gerenciar ministérios…" },
    line,
    copyEmail,
    line,
    { kind: "action", action: "remove", label: "Remover da organização", danger: true },
  ],
  "admin-on-owner": [
    { kind: "action", action: "view-ministries", label: "Ver ministérios" },
    copyEmail,
    line,
    { kind: "disabled", label: "Remover · só após transferência" },
  ],
  self: [copyEmail, line, { kind: "action", action: "leave", label: "Sair da organização", danger: true }],
  "self-owner": [copyEmail, line, { kind: "disabled", label: "Sair · transfira a propriedade primeiro" }],
};

export function menuVariant(row: Pick<MemberRow, "isYou" | "roleKind">): MenuVariant {
  const owner = row.roleKind === "owner";
  if (row.isYou) return owner ? "self-owner" : "self";
  return owner ? "admin-on-owner" : "admin-on-member";
}

export function showsMenu(row: Pick<MemberRow, "isYou">, canManageMembers: boolean): boolean {
  return canManageMembers || row.isYou;
}
