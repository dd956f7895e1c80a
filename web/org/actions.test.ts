// What each dialog's call answers mean: done, refused with a code, or failed as a whole.
import { beforeEach, describe, expect, it, vi } from "vitest";

const rpc = vi.fn();
const from = vi.fn();
vi.mock("../core/supabase", () => ({
  supabase: { rpc: (...args: unknown[]) => rpc(...args), from: (...args: unknown[]) => from(...args) },
}));
const syncOrganization = vi.fn();
vi.mock("../core/sync", () => ({ syncOrganization: (...args: unknown[]) => syncOrganization(...args) }));
const reportError = vi.fn();
vi.mock("../core/errors", () => ({ reportError: (...args: unknown[]) => reportError(...args) }));

const {
  assignOrgRole,
  createInviteCode,
  deleteOrganization,
  joinWithCode,
  removeFromOrg,
  renameRole,
  revokeInviteCode,
  saveMinistries,
  saveRolePermission,
  transferOwnership,
} = await import("./actions");

const ORG = "0b8c1d2e-3f40-4a5b-8c6d-7e8f90a1b2c3";
const OTHER_ORG = "1c2d3e4f-5a6b-4c7d-8e9f-a0b1c2d3e4f5";

/** A chainable stand-in for one table query that answers `result`. */
function tableAnswer(result: { data: unknown; error: unknown }) {
  const query: Record<string, unknown> = {};
  for (const step of ["select", "insert", "update", "delete", "eq", "match", "single"])
    query[step] = vi.fn(() => query);
  query.then = (resolve: (value: unknown) => unknown) => Promise.resolve(result).then(resolve);
  return query;
}

beforeEach(() => {
  rpc.mockReset();
  from.mockReset();
  syncOrganization.mockReset().mockResolvedValue(undefined);
  reportError.mockReset();
  localStorage.clear();
});

describe("joining with a code", () => {
  it.each([
    [
      "invalid code",
      { data: { ok: false, error: "invalid_code" }, error: null },
      "Código inválido ou expirado.",
      false,
    ],
    ["expired code", { data: { ok: false, error: "expired_code" }, error: null }, "Este código expirou.", false],
    [
      "other refusal",
      { data: { ok: false, error: "forbidden" }, error: null },
      "Algo deu errado. Tente novamente.",
      false,
    ],
    ["no answer", { data: null, error: null }, "Algo deu errado. Tente novamente.", false],
    ["ok without an organisation", { data: { ok: true }, error: null }, "Algo deu errado. Tente novamente.", false],
    [
      "ok with a malformed id",
      { data: { ok: true, org_id: "../x" }, error: null },
      "Algo deu errado. Tente novamente.",
      false,
    ],
    ["call error", { data: null, error: { message: "network" } }, "Algo deu errado. Tente novamente.", true],
  ])("%s", async (_, answer, message, reported) => {
    rpc.mockResolvedValue(answer);
    expect(await joinWithCode("abc")).toEqual({ ok: false, message });
    expect(reportError).toHaveBeenCalledTimes(reported ? 1 : 0);
    expect(localStorage.getItem("hymnarion_org_id")).toBeNull();
    expect(syncOrganization).not.toHaveBeenCalled();
  });

  it("sends the code trimmed and upper-cased, stores the organisation and synchronises it", async () => {
    rpc.mockResolvedValue({ data: { ok: true, org_id: ORG }, error: null });
    expect(await joinWithCode("  ab12cd ")).toEqual({ ok: true, orgId: ORG });
    expect(rpc).toHaveBeenCalledWith("redeem_invite_code", { p_code: "AB12CD" });
    expect(localStorage.getItem("hymnarion_org_id")).toBe(ORG);
    expect(syncOrganization).toHaveBeenCalledWith(ORG);
  });

  it("a code of blanks is sent empty", async () => {
    rpc.mockResolvedValue({ data: { ok: false, error: "invalid_code" }, error: null });
    await joinWithCode("   ");
    expect(rpc).toHaveBeenCalledWith("redeem_invite_code", { p_code: "" });
  });

  it("a failed pass after joining is reported, keeps the choice stored and does not enter", async () => {
    rpc.mockResolvedValue({ data: { ok: true, org_id: ORG }, error: null });
    syncOrganization.mockRejectedValue(new Error("offline"));
    expect(await joinWithCode("AB12CD")).toEqual({ ok: false, message: null });
    expect(localStorage.getItem("hymnarion_org_id")).toBe(ORG);
    expect(reportError).toHaveBeenCalledWith(expect.any(Error), { feature: "org-select", step: "sync" });
  });
});

describe("removing a member and leaving", () => {
  it.each([
    [
      "owner",
      { data: { ok: false, error: "cannot_remove_owner" }, error: null },
      "O dono não pode ser removido. Transfira a propriedade primeiro.",
    ],
    ["forbidden", { data: { ok: false, error: "forbidden" }, error: null }, "Você não tem permissão pra esta ação."],
    ["not found", { data: { ok: false, error: "not_found" }, error: null }, "Algo deu errado. Tente novamente."],
    ["ok not true", { data: { ok: "yes" }, error: null }, "Algo deu errado. Tente novamente."],
    ["call error", { data: null, error: { message: "network" } }, "Algo deu errado. Tente novamente."],
  ])("refused (%s): the message, a report, nothing synchronised", async (_, answer, message) => {
    rpc.mockResolvedValue(answer);
    expect(await removeFromOrg(ORG, "user-2", "remove")).toEqual({ ok: false, message });
    expect(reportError).toHaveBeenCalledWith(expect.anything(), { feature: "remove-member-modal" });
    expect(syncOrganization).not.toHaveBeenCalled();
  });

  it("removing someone else synchronises and keeps the current organisation", async () => {
    localStorage.setItem("hymnarion_org_id", ORG);
    rpc.mockResolvedValue({ data: { ok: true, org_id: ORG }, error: null });
    expect(await removeFromOrg(ORG, "user-2", "remove")).toEqual({ ok: true });
    expect(rpc).toHaveBeenCalledWith("remove_user_from_org", { p_user_id: "user-2", p_org_id: ORG });
    expect(syncOrganization).toHaveBeenCalledWith(ORG);
    expect(localStorage.getItem("hymnarion_org_id")).toBe(ORG);
  });

  it("leaving forgets the current organisation without a pass, which could only fail now", async () => {
    localStorage.setItem("hymnarion_org_id", ORG);
    rpc.mockResolvedValue({ data: { ok: true, org_id: ORG }, error: null });
    expect(await removeFromOrg(ORG, "me", "leave")).toEqual({ ok: true });
    expect(syncOrganization).not.toHaveBeenCalled();
    expect(localStorage.getItem("hymnarion_org_id")).toBeNull();
  });
});

describe("dialogs that answer done or not", () => {
  const refusals = [
    ["refusal", { data: { ok: false, error: "forbidden" }, error: null }],
    ["ok false without a code", { data: { ok: false }, error: null }],
    ["ok not true", { data: { ok: "true" }, error: null }],
    ["no answer", { data: null, error: null }],
    ["call error", { data: null, error: { message: "network" } }],
  ] as const;

  const dialogs = [
    [
      "change role",
      () => assignOrgRole(ORG, "user-2", "role-1"),
      "change-role-modal",
      "assign_user_role",
      { p_user_id: "user-2", p_org_id: ORG, p_role_id: "role-1", p_group_id: null },
    ],
    [
      "create invite",
      () => createInviteCode(ORG, "   ", "never"),
      "invite-code-modal",
      "create_invite_code",
      { p_org_id: ORG, p_label: null, p_expires_at: null },
    ],
    [
      "revoke invite",
      () => revokeInviteCode(ORG, "code-1"),
      "org-invites",
      "revoke_invite_code",
      { p_code_id: "code-1" },
    ],
    [
      "transfer ownership",
      () => transferOwnership(ORG, "user-2"),
      "transfer-ownership-modal",
      "transfer_ownership",
      { p_org_id: ORG, p_new_owner_id: "user-2" },
    ],
  ] as const;

  describe.each(dialogs)("%s", (_, run, feature, procedure, params) => {
    it.each(refusals)("%s counts as failed and is reported", async (_case, answer) => {
      rpc.mockResolvedValue(answer);
      expect(await run()).toBe(false);
      expect(reportError).toHaveBeenCalledWith(expect.anything(), { feature });
      expect(syncOrganization).not.toHaveBeenCalled();
    });

    it("done: the call's parameters, then a pass", async () => {
      rpc.mockResolvedValue({ data: { ok: true }, error: null });
      expect(await run()).toBe(true);
      expect(rpc).toHaveBeenCalledWith(procedure, params);
      expect(syncOrganization).toHaveBeenCalledWith(ORG);
    });

    it("done but the pass fails: still done, the pass reported", async () => {
      rpc.mockResolvedValue({ data: { ok: true }, error: null });
      syncOrganization.mockRejectedValue(new Error("offline"));
      expect(await run()).toBe(true);
      expect(reportError).toHaveBeenCalledWith(expect.any(Error), { feature, step: "sync" });
    });
  });

  it("deleting the organisation forgets it and runs no pass", async () => {
    localStorage.setItem("hymnarion_org_id", ORG);
    rpc.mockResolvedValue({ data: { ok: true, org_id: ORG }, error: null });
    expect(await deleteOrganization(ORG)).toBe(true);
    expect(localStorage.getItem("hymnarion_org_id")).toBeNull();
    expect(syncOrganization).not.toHaveBeenCalled();
  });

  it("a refused deletion keeps the current organisation", async () => {
    localStorage.setItem("hymnarion_org_id", OTHER_ORG);
    rpc.mockResolvedValue({ data: { ok: false, error: "forbidden" }, error: null });
    expect(await deleteOrganization(OTHER_ORG)).toBe(false);
    expect(localStorage.getItem("hymnarion_org_id")).toBe(OTHER_ORG);
    expect(reportError).toHaveBeenCalledWith(expect.anything(), { feature: "delete-org-modal" });
  });
});

describe("ministries", () => {
  it("adds first, then removes, one call after another; a failure stops the rest", async () => {
    rpc
      .mockResolvedValueOnce({ data: { ok: true }, error: null })
      .mockResolvedValueOnce({ data: { ok: false, error: "not_found" }, error: null });
    expect(await saveMinistries(ORG, "user-2", "role-1", ["g-a", "g-b"], ["g-c"])).toBe(false);
    expect(rpc.mock.calls).toEqual([
      ["assign_user_role", { p_user_id: "user-2", p_org_id: ORG, p_role_id: "role-1", p_group_id: "g-a" }],
      ["assign_user_role", { p_user_id: "user-2", p_org_id: ORG, p_role_id: "role-1", p_group_id: "g-b" }],
    ]);
    expect(reportError).toHaveBeenCalledWith(expect.anything(), { feature: "manage-ministries-modal" });
    expect(syncOrganization).not.toHaveBeenCalled();
  });

  it("two added and one removed give three calls in that order, then one pass", async () => {
    rpc.mockResolvedValue({ data: { ok: true }, error: null });
    expect(await saveMinistries(ORG, "user-2", "", ["g-a", "g-b"], ["g-c"])).toBe(true);
    expect(rpc.mock.calls.map(([, params]) => [params.p_role_id, params.p_group_id])).toEqual([
      ["", "g-a"],
      ["", "g-b"],
      [null, "g-c"],
    ]);
    expect(syncOrganization).toHaveBeenCalledTimes(1);
  });
});

describe("role writes filtered by the backend", () => {
  it("a rename that changed no row counts as refused", async () => {
    from.mockReturnValue(tableAnswer({ data: [], error: null }));
    expect(await renameRole(ORG, "role-1", "Músicos")).toBe(false);
    expect(reportError).toHaveBeenCalledWith(expect.any(Error), { feature: "org-roles" });
    expect(syncOrganization).not.toHaveBeenCalled();
  });

  it("a rename that changed its row is done", async () => {
    from.mockReturnValue(tableAnswer({ data: [{ id: "role-1" }], error: null }));
    expect(await renameRole(ORG, "role-1", "  Músicos ")).toBe(true);
    expect(syncOrganization).toHaveBeenCalledWith(ORG);
  });

  it.each([
    ["on, new", true, null, true],
    [
      "on, already there",
      true,
      { message: 'duplicate key value violates unique constraint "role_permissions_pkey"', code: "23505" },
      true,
    ],
    ["on, refused", true, { message: "new row violates row-level security policy", code: "42501" }, false],
    ["off, its row deleted", false, null, true, [{ role_id: "role-1" }]],
    // Row rules answer a refused delete with no rows and no error.
    ["off, no row deleted", false, null, false, []],
    ["off, duplicate text means nothing here", false, { message: "duplicate", code: "XX000" }, false],
  ])("switching a key %s", async (_, on, error, done, rows: unknown = null) => {
    from.mockReturnValue(tableAnswer({ data: rows, error }));
    expect(await saveRolePermission("role-1", "add_songs", on)).toBe(done);
  });
});
