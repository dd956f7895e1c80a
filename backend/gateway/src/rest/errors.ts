// Database errors in the REST service's error shape {code, message, details, hint}.
import type { DatabaseError } from "pg";
import { HttpError } from "../http.js";

function statusFor(code: string, authenticated: boolean): number {
  if (code === "42501") return authenticated ? 403 : 401;
  if (code === "23503" || code === "23505") return 409;
  if (code === "42883" || code === "42P01") return 404;
  if (code === "25006") return 405;
  if (code === "P0001") return 400;
  const cls = code.slice(0, 2);
  if (cls === "08" || cls === "53" || cls === "57") return 503;
  // Limits of the request itself (too many columns, too deep, too complex): the request is at fault.
  if (cls === "54") return 400;
  if (["09", "25", "2D", "38", "39", "3B", "40", "55", "58", "XX", "F0", "HV", "P0"].includes(cls)) return 500;
  if (cls === "0L" || cls === "0P" || cls === "28") return 403;
  return 400;
}

export function isDatabaseError(err: unknown): err is DatabaseError {
  return (
    typeof err === "object" && err !== null && typeof (err as DatabaseError).code === "string" && "severity" in err
  );
}

export function toHttpError(err: unknown, authenticated: boolean): HttpError {
  if (err instanceof HttpError) return err;
  if (isDatabaseError(err)) {
    return new HttpError(statusFor(err.code!, authenticated), {
      code: err.code,
      message: err.message,
      details: err.detail ?? null,
      hint: err.hint ?? null,
    });
  }
  const sys = (err as NodeJS.ErrnoException)?.code;
  if (sys === "ECONNREFUSED" || sys === "ENOENT" || sys === "ECONNRESET") {
    return new HttpError(503, {
      code: "PGRST001",
      message: "Could not connect to the database",
      details: null,
      hint: null,
    });
  }
  console.error("[gateway] unexpected failure:", err);
  return new HttpError(500, { code: "PGRST000", message: "Internal error", details: null, hint: null });
}
