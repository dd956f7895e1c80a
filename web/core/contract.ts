// What the front end relies on in the backend's answers.

/** Refusal codes of the remote procedures' envelopes. */
export type RpcErrorCode =
  | "forbidden"
  | "not_found"
  | "invalid_code"
  | "expired_code"
  | "invalid_time_range"
  | "cannot_remove_owner"
  | "already_in_section";

/** The answer of most remote procedures: ok, or a refusal code, plus the procedure's own fields. */
export type RpcEnvelope<Extra extends object = Record<string, unknown>> =
  ({ ok: true; error?: null } & Extra) | ({ ok: false; error: RpcErrorCode } & Partial<Extra>);

/** Database error codes that the screens tell apart. */
export const DB_PERMISSION_DENIED = "42501";
export const DB_UNIQUE_VIOLATION = "23505";

/** An error result of a call that failed as a whole. */
export interface BackendError {
  code?: string;
  message: string;
}

/** True when a backend refusal means the user lacks the permission. */
export function isPermissionRefusal(error: { code?: string } | RpcErrorCode | null | undefined): boolean {
  if (!error) return false;
  if (typeof error === "string") return error === "forbidden";
  return error.code === DB_PERMISSION_DENIED;
}

export function isUniqueViolation(error: { code?: string } | null | undefined): boolean {
  return error?.code === DB_UNIQUE_VIOLATION;
}
