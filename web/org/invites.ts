// Invite codes: their status, the expiry text of a listed code and the expiry sent for a new one.
import type { InviteCode } from "../core";

export type InviteStatus = "active" | "expired" | "revoked";
export type InviteExpiry = "24h" | "7d" | "30d" | "never";

export const INVITE_EXPIRY_LABELS: readonly { key: InviteExpiry; label: string }[] = [
  { key: "24h", label: "24 horas" },
  { key: "7d", label: "7 dias" },
  { key: "30d", label: "30 dias" },
  { key: "never", label: "Nunca" },
];
export const DEFAULT_INVITE_EXPIRY: InviteExpiry = "7d";

const HOUR_MS = 3_600_000;
const DAY_MS = 86_400_000;

type CodeState = Pick<InviteCode, "is_active" | "expires_at">;

function expiryTime(code: CodeState): number | null {
  if (!code.expires_at) return null;
  const time = Date.parse(code.expires_at);
  return Number.isNaN(time) ? null : time;
}

export function inviteStatus(code: CodeState, now = Date.now()): InviteStatus {
  if (!code.is_active) return "revoked";
  const expires = expiryTime(code);
  return expires !== null && expires < now ? "expired" : "active";
}

// Made at its first use: a formatter loads its locale's data, which the program's start does not need.
let expiryDateFormat: Intl.DateTimeFormat | undefined;
const expiryDates = () =>
  (expiryDateFormat ??= new Intl.DateTimeFormat("pt-BR", { day: "numeric", month: "short", year: "numeric" }));

export function describeInviteExpiry(code: CodeState, now = Date.now()): string {
  if (!code.is_active) return "revogado";
  const expires = expiryTime(code);
  if (expires === null) return "sem expiração";
  if (expires < now) return `expirado em ${expiryDates().format(new Date(expires))}`;
  const days = Math.ceil((expires - now) / DAY_MS);
  return days <= 1 ? "expira em menos de 24h" : `expira em ${days} dias`;
}

/** The expiry to send for a new code: an ISO 8601 UTC time, or null for none. */
export function inviteExpiryTime(choice: InviteExpiry, now = Date.now()): string | null {
  switch (choice) {
    case "24h":
      return new Date(now + 24 * HOUR_MS).toISOString();
    case "7d":
      return new Date(now + 7 * DAY_MS).toISOString();
    case "30d":
      return new Date(now + 30 * DAY_MS).toISOString();
    case "never":
      return null;
  }
}
