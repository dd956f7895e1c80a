// Time-zone names for the organisation's settings, their current offsets and the picker's filter.

export const DEFAULT_TIMEZONE = "America/Sao_Paulo";

export const FALLBACK_TIMEZONES: readonly string[] = [
  "America/Sao_Paulo",
  "America/Fortaleza",
  "America/Manaus",
  "America/Belem",
  "America/Recife",
  "America/Bahia",
  "America/New_York",
  "America/Los_Angeles",
  "Europe/London",
  "Europe/Lisbon",
  "Europe/Paris",
  "Asia/Tokyo",
  "UTC",
];

/** The picker lists at most this many zones; the others are reached by searching. */
export const TIMEZONE_LIST_LIMIT = 200;

type IntlWithZones = typeof Intl & { supportedValuesOf?: (key: "timeZone") => string[] };

export function listTimezones(): string[] {
  try {
    const zones = (Intl as IntlWithZones).supportedValuesOf?.("timeZone");
    if (Array.isArray(zones) && zones.length > 0) return zones;
  } catch {
    // Fall through to the built-in list.
  }
  return [...FALLBACK_TIMEZONES];
}

const OFFSET_NAME = /^GMT([+-])(\d{1,2})(?::?(\d{2}))?$/;

// Formatters are costly to make and the picker asks for hundreds per render: one per zone.
const offsetFormats = new Map<string, Intl.DateTimeFormat>();

function offsetFormat(zone: string): Intl.DateTimeFormat {
  let format = offsetFormats.get(zone);
  if (!format) {
    format = new Intl.DateTimeFormat("en-US", { timeZone: zone, timeZoneName: "shortOffset" });
    offsetFormats.set(zone, format);
  }
  return format;
}

/** The zone's offset now, as "GMT-03:00"; plain "GMT" for UTC; "" for an unknown zone. */
export function formatGmtOffset(zone: string, now: Date = new Date()): string {
  let name: string | undefined;
  try {
    name = offsetFormat(zone)
      .formatToParts(now)
      .find((part) => part.type === "timeZoneName")?.value;
  } catch {
    return "";
  }
  return name ? normalizeOffsetName(name) : "";
}

/** "GMT-3" → "GMT-03:00", "GMT+5:30" → "GMT+05:30"; a name without a sign (plain "GMT") as it is. */
export function normalizeOffsetName(name: string): string {
  const match = OFFSET_NAME.exec(name);
  if (!match) return name;
  const [, sign, hours, minutes] = match;
  return `GMT${sign}${hours.padStart(2, "0")}:${minutes ?? "00"}`;
}

/** The zones a search keeps (blanks typed as "_"), cut to the list limit. */
export function filterTimezones(zones: readonly string[], query: string): string[] {
  const needle = query.trim().toLowerCase().replace(/\s+/g, "_");
  const kept = needle ? zones.filter((zone) => zone.toLowerCase().includes(needle)) : zones;
  return kept.slice(0, TIMEZONE_LIST_LIMIT);
}
