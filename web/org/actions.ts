// Changes of organisation data: the backend first, then a synchronisation pass of the mirror.
// Every action reports its own failure and answers whether it was done; the screens show it.
import {
  callProcedure,
  isUuid,
  type Permission,
  reportError,
  setCurrentOrgId,
  supabase,
  syncOrganization,
} from "../core";
import { inviteExpiryTime, type InviteExpiry } from "./invites";
import { deleteLocalRole } from "./queries";
import { DEFAULT_TIMEZONE } from "./timezones";

export const GENERIC_FAILURE = "Algo deu errado. Tente novamente.";

/**
 * The pass after a change that the backend has made. Its failure is reported and does not undo
 * the change nor keep the screen waiting: the next pass (realtime, focus, boot) brings it in.
 * Answers whether the pass succeeded.
 */
export async function passAfterWrite(orgId: string, feature: string): Promise<boolean> {
  try {
    await syncOrganization(orgId);
    return true;
  } catch (error) {
    reportError(error, { feature, step: "sync" });
    return false;
  }
}

export function forgetCurrentOrg(): void {
  setCurrentOrgId(null);
}

// ---------------------------------------------------------------------------
// Organisation choice

export interface OrgChoice {
  id: string;
  name: string;
}

/** The organisations the backend lets the user see, in the order received; null when the read fails. */
export async function loadVisibleOrgs(): Promise<OrgChoice[] | null> {
  try {
    const { data, error } = await supabase.from("organizations").select("id, name");
    if (error) return null;
    if (!Array.isArray(data)) return [];
    return (data as Record<string, unknown>[])
      .filter((row) => isUuid(row.id))
      .map((row) => ({ id: row.id as string, name: typeof row.name === "string" ? row.name : "" }));
  } catch {
    return null;
  }
}

/**
 * Stores the choice and mirrors the organisation. False when the pass failed (it is reported): the
 * choice stays stored, and the app is entered only once a pass has filled the mirror.
 */
export async function chooseOrganization(orgId: string): Promise<boolean> {
  setCurrentOrgId(orgId);
  return passAfterWrite(orgId, "org-select");
}

/** A refusal carries its message; a choice whose pass failed carries none (the pass is reported). */
export type JoinOutcome = { ok: true; orgId: string } | { ok: false; message: string | null };

export function joinRefusalMessage(code: string | null): string {
  if (code === "invalid_code") return "Código inválido ou expirado.";
  if (code === "expired_code") return "Este código expirou.";
  return GENERIC_FAILURE;
}

export async function joinWithCode(code: string): Promise<JoinOutcome> {
  const outcome = await callProcedure("redeem_invite_code", { p_code: code.trim().toUpperCase() });
  if (!outcome.ok) {
    // Refusals are the user's typing; only a call that failed as a whole is worth a report.
    if (outcome.callFailed) reportError(outcome.failure, { feature: "org-select" });
    return { ok: false, message: joinRefusalMessage(outcome.code) };
  }
  const orgId = outcome.envelope.org_id;
  if (!isUuid(orgId)) return { ok: false, message: GENERIC_FAILURE };
  if (!(await chooseOrganization(orgId))) return { ok: false, message: null };
  return { ok: true, orgId };
}

export const CREATE_ORG_FAILURE = "Erro ao criar organização.";

export async function createOrganization(name: string, userId: string): Promise<JoinOutcome> {
  try {
    const { data, error } = await supabase
      .from("organizations")
      .insert({ name: name.trim(), owner_id: userId })
      .select()
      .single();
    const orgId = (data as { id?: unknown } | null)?.id;
    if (error || !isUuid(orgId)) return { ok: false, message: CREATE_ORG_FAILURE };
    const membership = await supabase.from("organization_members").insert({ user_id: userId, org_id: orgId });
    if (membership.error) return { ok: false, message: CREATE_ORG_FAILURE };
    if (!(await chooseOrganization(orgId))) return { ok: false, message: null };
    return { ok: true, orgId };
  } catch {
    return { ok: false, message: CREATE_ORG_FAILURE };
  }
}

// ---------------------------------------------------------------------------
// Information

export interface OrgInfoForm {
  name: string;
  city: string;
  timezone: string;
}

/** A write that row-level security filtered to no rows changed nothing: it counts as refused. */
function zeroRowsRefusal(what: string): Error {
  return new Error(`${what}: no row changed (refused by the backend)`);
}

export async function saveOrgInfo(orgId: string, form: OrgInfoForm): Promise<boolean> {
  const city = form.city.trim();
  const timezone = form.timezone.trim();
  try {
    const { data, error } = await supabase
      .from("organizations")
      .update({ name: form.name.trim(), city: city || null, timezone: timezone || DEFAULT_TIMEZONE })
      .eq("id", orgId)
      .select("id");
    if (error || !Array.isArray(data) || data.length === 0) {
      reportError(error ?? zeroRowsRefusal("organizations update"), { feature: "org-info" });
      return false;
    }
  } catch (error) {
    reportError(error, { feature: "org-info" });
    return false;
  }
  await passAfterWrite(orgId, "org-info");
  return true;
}

// ---------------------------------------------------------------------------
// Invites

export async function createInviteCode(orgId: string, label: string, expiry: InviteExpiry): Promise<boolean> {
  const outcome = await callProcedure("create_invite_code", {
    p_org_id: orgId,
    p_label: label.trim() || null,
    p_expires_at: inviteExpiryTime(expiry),
  });
  if (!outcome.ok) {
    reportError(outcome.failure, { feature: "invite-code-modal" });
    return false;
  }
  await passAfterWrite(orgId, "invite-code-modal");
  return true;
}

export async function revokeInviteCode(orgId: string, codeId: string): Promise<boolean> {
  const outcome = await callProcedure("revoke_invite_code", { p_code_id: codeId });
  if (!outcome.ok) {
    reportError(outcome.failure, { feature: "org-invites" });
    return false;
  }
  await passAfterWrite(orgId, "org-invites");
  return true;
}

// ---------------------------------------------------------------------------
// Roles

/** Makes the owner role when the organisation has none; true when the mirror was refreshed after it. */
export async function ensureOwnerRole(orgId: string): Promise<boolean> {
  try {
    const { error } = await supabase.rpc("ensure_owner_role", { p_org_id: orgId });
    if (error) {
      reportError(error, { feature: "org-roles", step: "ensure-owner-role" });
      return false;
    }
  } catch (error) {
    reportError(error, { feature: "org-roles", step: "ensure-owner-role" });
    return false;
  }
  await passAfterWrite(orgId, "org-roles");
  return true;
}

/** Switches one key of a role on or off; no pass follows (the realtime feed brings it in). */
export async function saveRolePermission(roleId: string, permission: Permission, on: boolean): Promise<boolean> {
  try {
    if (!on) {
      // Row rules filter a refused delete to no rows instead of failing it: nothing was switched off.
      const { data, error } = await supabase
        .from("role_permissions")
        .delete()
        .match({ role_id: roleId, permission })
        .select("role_id");
      if (error || !Array.isArray(data) || data.length === 0) {
        reportError(error ?? zeroRowsRefusal("role_permissions delete"), { feature: "org-roles" });
        return false;
      }
      return true;
    }
    const { error } = await supabase.from("role_permissions").insert({ role_id: roleId, permission });
    // The key is already there: what was asked for holds.
    if (error && !/duplicate/i.test(error.message ?? "")) {
      reportError(error, { feature: "org-roles" });
      return false;
    }
    return true;
  } catch (error) {
    reportError(error, { feature: "org-roles" });
    return false;
  }
}

export async function createRole(orgId: string, name: string): Promise<string | null> {
  try {
    const { data, error } = await supabase.from("roles").insert({ org_id: orgId, name: name.trim() }).select().single();
    const roleId = (data as { id?: unknown } | null)?.id;
    if (error || !isUuid(roleId)) {
      reportError(error ?? new Error("role insert gave no row"), { feature: "org-roles" });
      return null;
    }
    await passAfterWrite(orgId, "org-roles");
    return roleId;
  } catch (error) {
    reportError(error, { feature: "org-roles" });
    return null;
  }
}

export async function renameRole(orgId: string, roleId: string, name: string): Promise<boolean> {
  try {
    const { data, error } = await supabase.from("roles").update({ name: name.trim() }).eq("id", roleId).select("id");
    if (error || !Array.isArray(data) || data.length === 0) {
      reportError(error ?? zeroRowsRefusal("roles update"), { feature: "org-roles" });
      return false;
    }
  } catch (error) {
    reportError(error, { feature: "org-roles" });
    return false;
  }
  await passAfterWrite(orgId, "org-roles");
  return true;
}

export async function deleteRole(orgId: string, roleId: string): Promise<boolean> {
  try {
    const { data, error } = await supabase.from("roles").delete().eq("id", roleId).select("id");
    if (error || !Array.isArray(data) || data.length === 0) {
      reportError(error ?? zeroRowsRefusal("roles delete"), { feature: "org-roles" });
      return false;
    }
  } catch (error) {
    reportError(error, { feature: "org-roles" });
    return false;
  }
  try {
    await deleteLocalRole(roleId);
  } catch (error) {
    // The role is gone on the backend; the next pass prunes the mirror's copy.
    reportError(error, { feature: "org-roles", step: "local-delete" });
  }
  await passAfterWrite(orgId, "org-roles");
  return true;
}

// ---------------------------------------------------------------------------
// Members

/** Sets (a role id) or clears (null) the member's organisation-wide role. */
export async function assignOrgRole(orgId: string, userId: string, roleId: string | null): Promise<boolean> {
  const outcome = await callProcedure("assign_user_role", {
    p_user_id: userId,
    p_org_id: orgId,
    p_role_id: roleId,
    p_group_id: null,
  });
  if (!outcome.ok) {
    reportError(outcome.failure, { feature: "change-role-modal" });
    return false;
  }
  await passAfterWrite(orgId, "change-role-modal");
  return true;
}

/** Adds, then removes, the member's ministries one call after another; the first failure stops it. */
export async function saveMinistries(
  orgId: string,
  userId: string,
  carrierRoleId: string,
  added: readonly string[],
  removed: readonly string[],
): Promise<boolean> {
  const calls = [
    ...added.map((groupId) => ({ roleId: carrierRoleId as string | null, groupId })),
    ...removed.map((groupId) => ({ roleId: null, groupId })),
  ];
  for (const call of calls) {
    const outcome = await callProcedure("assign_user_role", {
      p_user_id: userId,
      p_org_id: orgId,
      p_role_id: call.roleId,
      p_group_id: call.groupId,
    });
    if (!outcome.ok) {
      reportError(outcome.failure, { feature: "manage-ministries-modal" });
      return false;
    }
  }
  await passAfterWrite(orgId, "manage-ministries-modal");
  return true;
}

export type RemovalOutcome = { ok: true } | { ok: false; message: string };

export function removalRefusalMessage(code: string | null): string {
  if (code === "cannot_remove_owner") return "O dono não pode ser removido. Transfira a propriedade primeiro.";
  if (code === "forbidden") return "Você não tem permissão pra esta ação.";
  return GENERIC_FAILURE;
}

/**
 * Removes a member, or lets the signed-in user leave. Someone who left can no longer read the
 * organisation, so leaving runs no pass and forgets the current organisation instead.
 */
export async function removeFromOrg(orgId: string, userId: string, mode: "remove" | "leave"): Promise<RemovalOutcome> {
  const outcome = await callProcedure("remove_user_from_org", { p_user_id: userId, p_org_id: orgId });
  if (!outcome.ok) {
    reportError(outcome.failure, { feature: "remove-member-modal" });
    return { ok: false, message: removalRefusalMessage(outcome.code) };
  }
  if (mode === "leave") forgetCurrentOrg();
  else await passAfterWrite(orgId, "remove-member-modal");
  return { ok: true };
}

// ---------------------------------------------------------------------------
// Ownership and deletion

export async function transferOwnership(orgId: string, newOwnerId: string): Promise<boolean> {
  const outcome = await callProcedure("transfer_ownership", { p_org_id: orgId, p_new_owner_id: newOwnerId });
  if (!outcome.ok) {
    reportError(outcome.failure, { feature: "transfer-ownership-modal" });
    return false;
  }
  await passAfterWrite(orgId, "transfer-ownership-modal");
  return true;
}

/** Deletes the organisation; the mirror keeps its rows, the current organisation is forgotten. */
export async function deleteOrganization(orgId: string): Promise<boolean> {
  const outcome = await callProcedure("delete_organization", { p_org_id: orgId });
  if (!outcome.ok) {
    reportError(outcome.failure, { feature: "delete-org-modal" });
    return false;
  }
  forgetCurrentOrg();
  return true;
}
