// Writes of ministries straight to the backend table, and what their failures mean here.
import { isPermissionRefusal, reportError, supabase, type Group } from "../core";
import { GROUP_PALETTE, type PaletteEntry } from "./sections";

export const GENERIC_FAILURE = "Algo deu errado. Tente novamente.";
const PERMISSION_TEXT = "Você não tem permissão para esta ação.";

/** A ministry's colour: the palette entry at its index modulo 6, the first one for no valid index. */
export function ministryColor(colorIndex: unknown): PaletteEntry {
  const index = typeof colorIndex === "number" && Number.isInteger(colorIndex) ? colorIndex % GROUP_PALETTE.length : -1;
  return index >= 0 ? GROUP_PALETTE[index] : GROUP_PALETTE[0];
}

export function writeFailureMessage(error: unknown): string {
  const code = error && typeof error === "object" ? (error as { code?: unknown }).code : undefined;
  return typeof code === "string" && isPermissionRefusal({ code }) ? PERMISSION_TEXT : GENERIC_FAILURE;
}

export type WriteResult = { ok: true } | { ok: false; message: string };

function failed(error: unknown, feature: string, step: string): WriteResult {
  reportError(error, { feature, step });
  return { ok: false, message: writeFailureMessage(error) };
}

export async function insertGroup(orgId: string, name: string, colorIndex: number): Promise<WriteResult> {
  try {
    const { data, error } = await supabase
      .from("groups")
      .insert({ name: name.trim(), org_id: orgId, color_index: colorIndex })
      .select()
      .single();
    if (error || !data) return failed(error ?? new Error("no row"), "groups", "inserterror");
    return { ok: true };
  } catch (error) {
    return failed(error, "groups", "inserterror");
  }
}

// A write that the backend's row rules filter to no rows changed nothing: it counts as refused.
export async function updateGroup(id: string, name: string, colorIndex: number): Promise<WriteResult> {
  try {
    const { data, error } = await supabase
      .from("groups")
      .update({ name: name.trim(), color_index: colorIndex })
      .eq("id", id)
      .select("id");
    if (error) return failed(error, "group-detail", "update-error");
    if (!Array.isArray(data) || data.length === 0)
      return failed({ code: "42501", message: "no row updated" }, "group-detail", "update-error");
    return { ok: true };
  } catch (error) {
    return failed(error, "group-detail", "update-error");
  }
}

export async function deleteGroup(id: string): Promise<WriteResult> {
  try {
    const { data, error } = await supabase.from("groups").delete().eq("id", id).select("id");
    if (error) return failed(error, "group-detail", "delete-error");
    if (!Array.isArray(data) || data.length === 0)
      return failed({ code: "42501", message: "no row deleted" }, "group-detail", "delete-error");
    return { ok: true };
  } catch (error) {
    return failed(error, "group-detail", "delete-error");
  }
}

export type { Group };
