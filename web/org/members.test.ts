// The members list from a small mirror: names, roles, ministries, order, filters and menus.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { getDatabase, resetDatabaseForTests } from "../core/database";
import { installFakeHost } from "../test/fake-host";
import {
  buildMemberRows,
  filterMembers,
  menuVariant,
  ministryFilterOptions,
  roleFilterOptions,
  showsMenu,
} from "./members";
import type { Profile } from "./profiles";
import { readMembers, readMinistryChoices, readRoles } from "./queries";

vi.mock("../core/supabase", () => ({ supabase: {} }));

const ORG = "org-1";

async function mirror(statements: [string, unknown[]][]) {
  const db = await getDatabase();
  for (const [sql, params] of statements) await db.execute(sql, params);
}

const member = (userId: string, joinedAt: string): [string, unknown[]] => [
  "INSERT INTO organization_members (user_id, org_id, joined_at) VALUES (?, ?, ?)",
  [userId, ORG, joinedAt],
];
const role = (id: string, name: string): [string, unknown[]] => [
  "INSERT INTO roles (id, org_id, name, updated_at) VALUES (?, ?, ?, 'now')",
  [id, ORG, name],
];
const group = (id: string, name: string): [string, unknown[]] => [
  "INSERT INTO groups (id, org_id, name, updated_at) VALUES (?, ?, ?, 'now')",
  [id, ORG, name],
];
let assignments = 0;
const assign = (userId: string, roleId: string, groupId: string | null = null): [string, unknown[]] => [
  "INSERT INTO user_role_assignments (id, user_id, org_id, role_id, group_id) VALUES (?, ?, ?, ?, ?)",
  [`a${++assignments}`, userId, ORG, roleId, groupId],
];

beforeEach(async () => {
  installFakeHost();
  resetDatabaseForTests();
  await mirror([
    ["INSERT INTO orgs (id, name, owner_id, updated_at) VALUES (?, 'Igreja', 'owner', 'now')", [ORG]],
    member("zeca", "2026-01-03"),
    member("owner", "2026-01-01"),
    member("ana-1", "2026-01-02"),
    member("ana-2", "2026-01-04"),
    member("ghost-user-id", "2026-01-05"),
    role("r-dono", "Dono"),
    role("r-music", "Músico"),
    role("r-tech", "Técnico"),
    group("g-1", "Louvor, manhã"),
    group("g-2", "Coral"),
    assign("zeca", "r-music"),
    assign("zeca", "r-music", "g-1"),
    assign("zeca", "r-music", "g-2"),
    // A role that the mirror does not hold (yet) does not count.
    assign("ana-1", "r-missing"),
    assign("ana-1", "r-dono", "g-2"),
    assign("ana-2", "r-tech"),
  ]);
});

const profiles = new Map<string, Profile>([
  ["zeca", { full_name: "Zeca", email: "zeca@igreja.org" }],
  ["owner", { full_name: "Pastor", email: "pastor@igreja.org" }],
  ["ana-1", { full_name: "Ana", email: "ana1@igreja.org" }],
  ["ana-2", { full_name: "Ana", email: null }],
]);

describe("members list", () => {
  it("puts the owner first, then sorts by name keeping the join order of equal names", async () => {
    const rows = buildMemberRows(await readMembers(ORG), profiles, "owner", "ana-2");
    expect(rows.map((row) => [row.userId, row.name, row.roleName, row.roleKind, row.isYou])).toEqual([
      ["owner", "Pastor", "Dono", "owner", false],
      ["ana-1", "Ana", null, "none", false],
      ["ana-2", "Ana", "Técnico", "custom", true],
      ["ghost-user-id", "ghost-us", null, "none", false],
      ["zeca", "Zeca", "Músico", "custom", false],
    ]);
    expect(rows.find((row) => row.userId === "ghost-user-id")?.email).toBe("");
  });

  it("keeps a ministry whose name holds a comma whole, in the list and the filter", async () => {
    const rows = buildMemberRows(await readMembers(ORG), profiles, "owner", "");
    expect(rows.find((row) => row.userId === "zeca")?.ministries).toEqual(["Louvor, manhã", "Coral"]);
    expect(ministryFilterOptions(rows)).toEqual(["Coral", "Louvor, manhã"]);
    const kept = filterMembers(rows, { search: "", role: null, ministry: "Louvor, manhã" });
    expect(kept.map((row) => row.userId)).toEqual(["zeca"]);
  });

  it("filters by name or e-mail, role and ministry together", async () => {
    const rows = buildMemberRows(await readMembers(ORG), profiles, "owner", "");
    const ids = (search: string, role: string | null, ministry: string | null) =>
      filterMembers(rows, { search, role, ministry }).map((row) => row.userId);
    expect(ids("  ANA ", null, null)).toEqual(["ana-1", "ana-2"]);
    expect(ids("pastor@", null, null)).toEqual(["owner"]);
    expect(ids("", "Dono", null)).toEqual(["owner"]);
    expect(ids("", "Técnico", "Coral")).toEqual([]);
    expect(ids("", null, "Coral")).toEqual(["ana-1", "zeca"]);
    expect(roleFilterOptions(rows)).toEqual(["Dono", "Técnico", "Músico"]);
  });

  it("offers each row the menu its relation to the signed-in user allows", () => {
    expect([
      menuVariant({ isYou: true, roleKind: "owner" }),
      menuVariant({ isYou: true, roleKind: "custom" }),
      menuVariant({ isYou: false, roleKind: "owner" }),
      menuVariant({ isYou: false, roleKind: "none" }),
    ]).toEqual(["self-owner", "self", "admin-on-owner", "admin-on-member"]);
    expect(showsMenu({ isYou: false }, false)).toBe(false);
    expect(showsMenu({ isYou: true }, false)).toBe(true);
    expect(showsMenu({ isYou: false }, true)).toBe(true);
  });

  it("marks no row as the signed-in user's when the current user is unknown", async () => {
    const rows = buildMemberRows(await readMembers(ORG), profiles, "owner", "");
    expect(rows.some((row) => row.isYou)).toBe(false);
  });
});

describe("role and ministry reads", () => {
  it("lists roles by name with the owner role last, counting organisation-wide assignments only", async () => {
    expect(await readRoles(ORG)).toEqual([
      { id: "r-music", name: "Músico", memberCount: 1 },
      { id: "r-tech", name: "Técnico", memberCount: 1 },
      { id: "r-dono", name: "Dono", memberCount: 0 },
    ]);
  });

  it("new ministries carry the member's own role, else the owner role, else nothing", async () => {
    expect((await readMinistryChoices(ORG, "zeca")).carrierRoleId).toBe("r-music");
    expect(await readMinistryChoices(ORG, "ghost-user-id")).toMatchObject({
      carrierRoleId: "r-dono",
      memberMinistryIds: [],
    });
    expect(await readMinistryChoices(ORG, "ana-1")).toMatchObject({
      carrierRoleId: "r-missing",
      memberMinistryIds: ["g-2"],
    });
    await mirror([["DELETE FROM roles WHERE id = 'r-dono'", []]]);
    expect((await readMinistryChoices(ORG, "ghost-user-id")).carrierRoleId).toBe("");
  });
});
