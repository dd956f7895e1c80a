// Organisation actions against the backend stand-in, whose row-level security filters writes
// of users without the right to zero rows: such writes must count as refused.
import "../test/fake-host/http";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { getCurrentOrgId, getDatabase, supabase, syncOrganization } from "../core";
import { must, newOrg, otherUser, signUpApp } from "../core/integration/support";
import { installFakeHost } from "../test/fake-host";
import {
  createInviteCode,
  createOrganization,
  deleteRole,
  joinWithCode,
  removeFromOrg,
  renameRole,
  saveOrgInfo,
} from "./actions";

let owner: Awaited<ReturnType<typeof otherUser>>;
let me: { id: string };
let orgId: string;
let roleId: string;

const mirror = async <T = Record<string, unknown>>(sql: string, params: unknown[] = []) =>
  (await getDatabase()).select<T[]>(sql, params);

beforeAll(async () => {
  installFakeHost();
  owner = await otherUser("Ana");
  orgId = await newOrg(owner.client, owner.user.id);
  me = await signUpApp("Bruno");
  const invite = must(
    await owner.client.rpc("create_invite_code", { p_org_id: orgId, p_label: null, p_expires_at: null }),
    "invite",
  ) as { code: string };
  expect(await joinWithCode(invite.code.toLowerCase())).toEqual({ ok: true, orgId });
  roleId = (
    must(await owner.client.from("roles").insert({ org_id: orgId, name: "Músicos" }).select("id").single(), "role") as {
      id: string;
    }
  ).id;
  await syncOrganization(orgId);
});
afterAll(async () => {
  await supabase.removeAllChannels();
});

const backendRole = async () => (await owner.client.from("roles").select("id, name").eq("id", roleId)).data;
const backendOrg = async () =>
  (await owner.client.from("organizations").select("name, city, timezone").eq("id", orgId).single()).data;

describe("writes of a member without the rights", () => {
  it("renaming, deleting a role and changing the organisation are refused, and nothing changes", async () => {
    expect(await renameRole(orgId, roleId, "Outro")).toBe(false);
    expect(await deleteRole(orgId, roleId)).toBe(false);
    expect(await saveOrgInfo(orgId, { name: "Tomada", city: "", timezone: "" })).toBe(false);
    expect(await createInviteCode(orgId, "", "7d")).toBe(false);
    expect(await backendRole()).toEqual([{ id: roleId, name: "Músicos" }]);
    expect(await mirror("SELECT name FROM roles WHERE id = ?", [roleId])).toEqual([{ name: "Músicos" }]);
    expect((await backendOrg())?.name).not.toBe("Tomada");
  });
});

describe("the same writes with the rights", () => {
  beforeAll(async () => {
    const admin = (
      must(
        await owner.client.from("roles").insert({ org_id: orgId, name: "Coordenação" }).select("id").single(),
        "role",
      ) as { id: string }
    ).id;
    must(
      await owner.client.from("role_permissions").insert([
        { role_id: admin, permission: "manage_roles" },
        { role_id: admin, permission: "manage_members" },
      ]),
      "grants",
    );
    must(
      await owner.client.rpc("assign_user_role", {
        p_user_id: me.id,
        p_org_id: orgId,
        p_role_id: admin,
        p_group_id: null,
      }),
      "assign",
    );
  });

  it("are done and reach the mirror; an emptied city is stored as null, an empty zone as the default", async () => {
    expect(await saveOrgInfo(orgId, { name: "  Igreja Nova  ", city: "   ", timezone: "" })).toBe(true);
    expect(await backendOrg()).toEqual({ name: "Igreja Nova", city: null, timezone: "America/Sao_Paulo" });
    expect(await mirror("SELECT name, city FROM orgs WHERE id = ?", [orgId])).toEqual([
      { name: "Igreja Nova", city: null },
    ]);

    expect(await renameRole(orgId, roleId, " Músicos da manhã ")).toBe(true);
    expect(await mirror("SELECT name FROM roles WHERE id = ?", [roleId])).toEqual([{ name: "Músicos da manhã" }]);
    expect(await deleteRole(orgId, roleId)).toBe(true);
    expect(await backendRole()).toEqual([]);
    expect(await mirror("SELECT id FROM roles WHERE id = ?", [roleId])).toEqual([]);
  });

  it("a new code with no expiry and a blank label is stored that way", async () => {
    expect(await createInviteCode(orgId, "   ", "never")).toBe(true);
    const codes = await mirror<{ label: string | null; expires_at: string | null }>(
      "SELECT label, expires_at FROM org_invite_codes WHERE org_id = ? AND created_by = ?",
      [orgId, me.id],
    );
    expect(codes).toEqual([{ label: null, expires_at: null }]);
  });
});

describe("leaving and a new organisation", () => {
  it("the owner cannot be removed; leaving forgets the organisation", async () => {
    expect(await removeFromOrg(orgId, owner.user.id, "remove")).toEqual({
      ok: false,
      message: "O dono não pode ser removido. Transfira a propriedade primeiro.",
    });
    expect(await removeFromOrg(orgId, me.id, "leave")).toEqual({ ok: true });
    expect(getCurrentOrgId()).toBeNull();
    expect((await supabase.from("organizations").select("id").eq("id", orgId)).data).toEqual([]);
  });

  it("creating an organisation makes the user its owner and first member, and makes it current", async () => {
    const outcome = await createOrganization("  Igreja do Bruno ", me.id);
    expect(outcome.ok).toBe(true);
    const created = outcome.ok ? outcome.orgId : "";
    expect(getCurrentOrgId()).toBe(created);
    expect(await mirror("SELECT name, owner_id FROM orgs WHERE id = ?", [created])).toEqual([
      { name: "Igreja do Bruno", owner_id: me.id },
    ]);
    expect(await mirror("SELECT user_id FROM organization_members WHERE org_id = ?", [created])).toEqual([
      { user_id: me.id },
    ]);
  });
});
