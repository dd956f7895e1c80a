// Calls of the backend's remote procedures and what their answers mean here: a call counts as
// done only when it did not fail as a whole and its envelope says `ok` is exactly true.
import { supabase } from "./supabase";

export type ProcedureOutcome =
  | { ok: true; envelope: Record<string, unknown> }
  /** `callFailed`: the call failed as a whole (transport or backend error), as opposed to a refusal;
   * `code`: the envelope's refusal code, null when there is none;
   * `failure`: what to report, the call's error, else the answer. */
  | { ok: false; callFailed: boolean; code: string | null; failure: unknown };

const MAX_CODE_LENGTH = 64;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Reads one answer of a procedure; answers from the backend are not trusted to have any shape. */
export function envelopeOutcome(result: { data: unknown; error: unknown }): ProcedureOutcome {
  if (result.error) return { ok: false, callFailed: true, code: null, failure: result.error };
  const envelope = result.data;
  if (isRecord(envelope) && envelope.ok === true) return { ok: true, envelope };
  const code =
    isRecord(envelope) && typeof envelope.error === "string" && envelope.error.length <= MAX_CODE_LENGTH
      ? envelope.error
      : null;
  return { ok: false, callFailed: false, code, failure: envelope ?? new Error("empty answer") };
}

export async function callProcedure(name: string, params: Record<string, unknown>): Promise<ProcedureOutcome> {
  try {
    return envelopeOutcome(await supabase.rpc(name, params));
  } catch (error) {
    return { ok: false, callFailed: true, code: null, failure: error };
  }
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** A backend id that may be stored and used in queries. */
export function isUuid(value: unknown): value is string {
  return typeof value === "string" && UUID.test(value);
}
