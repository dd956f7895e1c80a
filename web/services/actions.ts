// The services' writes to the backend, made from pages and dialogs, and the pass that follows them.
import { callProcedure, getMirrorRevision, reportError, syncOrganization, type ProcedureOutcome } from "../core";
import { deleteLocalService } from "./data";
import { FORM_TEXTS, type FormMode } from "./serviceForm";

/** A synchronisation pass after a change; its failure is reported under the screen's feature. */
export async function passAfterChange(orgId: string | null, feature: string): Promise<void> {
  if (!orgId) return;
  await syncOrganization(orgId).catch((error: unknown) => reportError(error, { feature, step: "sync" }));
}

/**
 * Reads the screen's data again unless the mirror's revision moved since `before`: a move has
 * started the screen's read already, and a second one would only repeat it.
 */
export function reloadUnlessMoved(before: number, reload: () => Promise<void>): Promise<void> {
  return getMirrorRevision() === before ? reload() : Promise.resolve();
}

/** The pass after a change, then the screen's data read again (once). */
export async function passThenReload(orgId: string | null, feature: string, reload: () => Promise<void>) {
  const before = getMirrorRevision();
  await passAfterChange(orgId, feature);
  await reloadUnlessMoved(before, reload);
}

/** What a deletion of a service says, where it is asked from. */
export interface DeleteServiceTexts {
  feature: string;
  /** The step under which a transport error is reported. */
  step: string;
  forbidden: string;
}

export const FAILED_DELETE = "Não foi possível excluir.";

/** Deletes a service on the backend, then locally; rejects with the text to show. The pass is the caller's. */
export async function deleteService(id: string, texts: DeleteServiceTexts): Promise<void> {
  const outcome = await callProcedure("delete_playlist", { p_id: id });
  if (!outcome.ok) {
    if (outcome.callFailed) {
      reportError(outcome.failure, { feature: texts.feature, step: texts.step });
      throw new Error(FAILED_DELETE);
    }
    throw new Error(outcome.code === "forbidden" ? texts.forbidden : FAILED_DELETE);
  }
  await deleteLocalService(id);
}

/** Calls one of the service page's procedures; a call that is not ok is reported under `step`. */
export async function changeService(
  name: string,
  params: Record<string, unknown>,
  report: { feature: string; step: string },
): Promise<ProcedureOutcome> {
  const outcome = await callProcedure(name, params);
  if (!outcome.ok)
    reportError(outcome.callFailed ? outcome.failure : new Error(`${name}: ${outcome.code ?? "refused"}`), report);
  return outcome;
}

/** What the service form sends: the name trimmed, both times as UTC ISO text. */
export interface ServiceSave {
  mode: FormMode;
  orgId: string;
  /** The edited or copied service; unused for a create. */
  serviceId: string | null;
  name: string;
  scheduledAt: string;
  scheduledEnd: string;
}

/** Creates, edits or duplicates a service through the mode's procedure. */
export function saveService({ mode, orgId, serviceId, name, scheduledAt, scheduledEnd }: ServiceSave) {
  const times = { p_scheduled_at: scheduledAt, p_scheduled_end: scheduledEnd };
  const params =
    mode === "create"
      ? { p_org_id: orgId, p_name: name, ...times }
      : mode === "edit"
        ? { p_id: serviceId, p_name: name, ...times }
        : { p_source_id: serviceId, p_new_name: name, ...times };
  return callProcedure(FORM_TEXTS[mode].procedure, params);
}

/** Where a song goes in a service: its section, with the section's ministry or free label. */
export interface SongPlacement {
  playlistId: string;
  songId: string;
  sectionId: string;
  groupId: string | null;
  sectionLabel: string | null;
}

export function addSongToService({ playlistId, songId, sectionId, groupId, sectionLabel }: SongPlacement) {
  return callProcedure("add_song_to_playlist", {
    p_playlist_id: playlistId,
    p_song_id: songId,
    p_section_id: sectionId,
    p_group_id: groupId,
    p_section_label: sectionLabel,
  });
}
