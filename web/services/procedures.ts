// Calls of the services' remote procedures. A call counts as done only when it did not fail as
// a whole and its envelope says `ok` is exactly true; anything else is a refusal or a failure.
import { supabase } from "../core";

export type Outcome =
  | { ok: true; envelope: Record<string, unknown> }
  /** `transport`: the call failed as a whole; `code`: the envelope's refusal code, null when none. */
  | { ok: false; transport: boolean; code: string | null; failure: unknown };

const MAX_CODE_LENGTH = 64;

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export function readEnvelope(result: { data: unknown; error: unknown }): Outcome {
  if (result.error) return { ok: false, transport: true, code: null, failure: result.error };
  const envelope = result.data;
  if (isRecord(envelope) && envelope.ok === true) return { ok: true, envelope };
  const code = isRecord(envelope) && typeof envelope.error === "string" && envelope.error.length <= MAX_CODE_LENGTH ? envelope.error : null;
  return { ok: false, transport: false, code, failure: envelope ?? new Error("empty answer") };
}

export async function callProcedure(name: string, params: Record<string, unknown>): Promise<Outcome> {
  try {
    return readEnvelope(await supabase.rpc(name, params));
  } catch (error) {
    return { ok: false, transport: true, code: null, failure: error };
  }
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** The new record's id of a successful create or duplicate, when it has the form of one. */
export function envelopeId(outcome: Outcome): string | null {
  if (!outcome.ok) return null;
  const id = outcome.envelope.id;
  return typeof id === "string" && UUID.test(id) ? id : null;
}

export function newSectionId(): string {
  return crypto.randomUUID();
}
