// What the services' remote procedures answer beyond the shared envelope: the new record's id.
import { isUuid, type ProcedureOutcome } from "../core";

/** The new record's id of a successful create or duplicate, when it has the form of one. */
export function envelopeId(outcome: ProcedureOutcome): string | null {
  if (!outcome.ok) return null;
  const id = outcome.envelope.id;
  return isUuid(id) ? id : null;
}

export function newSectionId(): string {
  return crypto.randomUUID();
}
