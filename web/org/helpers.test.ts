// @vitest-environment node
import { describe, expect, it } from "vitest";
import { AVATAR_GRADIENTS, avatarColor, initials } from "./avatar";
import { describeInviteExpiry, inviteExpiryTime, inviteStatus } from "./invites";
import { isReservedRoleName } from "./roleNames";
import {
  FALLBACK_TIMEZONES,
  filterTimezones,
  formatGmtOffset,
  normalizeOffsetName,
  TIMEZONE_LIST_LIMIT,
} from "./timezones";

const NOW = Date.parse("2026-03-10T12:00:00.000Z");
const HOUR = 3_600_000;
const at = (offsetMs: number) => new Date(NOW + offsetMs).toISOString();

describe("invite expiry text", () => {
  it.each([
    ["revoked, even with a future expiry", { is_active: 0, expires_at: at(48 * HOUR) }, "revogado", "revoked"],
    ["revoked without expiry", { is_active: 0, expires_at: null }, "revogado", "revoked"],
    ["no expiry", { is_active: 1, expires_at: null }, "sem expiração", "active"],
    [
      "expired yesterday",
      { is_active: 1, expires_at: "2026-03-09T10:00:00.000Z" },
      "expirado em 9 de mar. de 2026",
      "expired",
    ],
    ["one minute left", { is_active: 1, expires_at: at(60_000) }, "expira em menos de 24h", "active"],
    ["exactly 24 hours left", { is_active: 1, expires_at: at(24 * HOUR) }, "expira em menos de 24h", "active"],
    ["30 hours left rounds up to 2 days", { is_active: 1, expires_at: at(30 * HOUR) }, "expira em 2 dias", "active"],
    ["seven days left", { is_active: 1, expires_at: at(7 * 24 * HOUR) }, "expira em 7 dias", "active"],
  ])("%s", (_, code, text, status) => {
    expect(describeInviteExpiry(code, NOW)).toBe(text);
    expect(inviteStatus(code, NOW)).toBe(status);
  });

  it.each([
    ["24h", at(24 * HOUR)],
    ["7d", at(7 * 24 * HOUR)],
    ["30d", at(30 * 24 * HOUR)],
    ["never", null],
  ] as const)("a new code chosen to last %s expires at %s", (choice, expected) => {
    expect(inviteExpiryTime(choice, NOW)).toBe(expected);
  });
});

describe("time-zone offsets", () => {
  it.each([
    ["GMT-3", "GMT-03:00"],
    ["GMT+5:30", "GMT+05:30"],
    ["GMT+545", "GMT+05:45"],
    ["GMT+13:45", "GMT+13:45"],
    ["GMT-10", "GMT-10:00"],
    ["GMT", "GMT"],
  ])("the platform's %s reads %s", (name, text) => {
    expect(normalizeOffsetName(name)).toBe(text);
  });

  it.each([
    ["America/Sao_Paulo", "2026-01-15T12:00:00Z", "GMT-03:00"],
    ["Asia/Kolkata", "2026-01-15T12:00:00Z", "GMT+05:30"],
    ["America/New_York", "2026-01-15T12:00:00Z", "GMT-05:00"],
    ["America/New_York", "2026-07-15T12:00:00Z", "GMT-04:00"],
    ["Nowhere/Atlantis", "2026-01-15T12:00:00Z", ""],
  ])("%s on %s is %j", (zone, instant, text) => {
    expect(formatGmtOffset(zone, new Date(instant))).toBe(text);
  });

  it("finds a zone typed with a blank and in lower case", () => {
    expect(filterTimezones(FALLBACK_TIMEZONES, "  sao paulo ")).toEqual(["America/Sao_Paulo"]);
    expect(filterTimezones(FALLBACK_TIMEZONES, "AMERICA/")).toHaveLength(8);
  });

  it("lists only the first zones of a long list; searching reaches the others", () => {
    const zones = Array.from({ length: 250 }, (_, i) => `Zone/N${String(i).padStart(3, "0")}`);
    expect(filterTimezones(zones, "")).toHaveLength(TIMEZONE_LIST_LIMIT);
    expect(filterTimezones(zones, "n240")).toEqual(["Zone/N240"]);
  });
});

describe("avatars", () => {
  it.each([
    ["", 0],
    ["a", 1],
    ["ab", 3],
    ["3f1c9a52-7b4e-4d21-9c0a-5e8f2b6d1a47", 3],
    // The hash wraps at 2^32: without it this id would land on the first colour.
    ["ffffffff-ffff-ffff-ffff-ffffffffffff", 2],
  ])("user %j gets colour %i", (userId, index) => {
    expect(avatarColor(userId)).toBe(AVATAR_GRADIENTS[index]);
  });

  it.each([
    ["Ana", "AN"],
    ["ana maria souza", "AS"],
    ["  Bruno   Lima  ", "BL"],
    ["J", "J"],
    ["élio", "ÉL"],
    ["", "?"],
    ["   ", "?"],
    ["(sem nome)", "(N"],
  ])("%j shows %j", (name, text) => {
    expect(initials(name)).toBe(text);
  });
});

describe("reserved role name", () => {
  it.each([
    ["Dono", true],
    ["  Dono ", true],
    ["dono", false],
    ["DONO", false],
    ["Dono 2", false],
    ["", false],
  ])("%j is reserved: %s", (name, reserved) => {
    expect(isReservedRoleName(name)).toBe(reserved);
  });
});
