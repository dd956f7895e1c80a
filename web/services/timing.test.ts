// @vitest-environment node
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import {
  classifyServiceDay,
  daysInMonth,
  formatDateKey,
  formatServiceDate,
  formatTime,
  formatTimeRange,
  parseDateKey,
  parseTimeValue,
  pickServiceBadge,
  serviceStatusText,
  toDateKey,
} from "./timing";

// A computer at UTC-3 (no daylight saving time since 2019).
beforeAll(() => {
  process.env.TZ = "America/Sao_Paulo";
});
afterEach(() => vi.useRealTimers());

/** Local wall-clock time at UTC-3, as ISO text. */
const local = (text: string) => new Date(`${text}-03:00`).toISOString();
const at = (text: string) => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(`${text}-03:00`));
};
const service = (id: string, start: string, end: string) => ({
  id,
  scheduled_at: local(start),
  scheduled_end: local(end),
});

describe("formatting in the local time zone", () => {
  it("shows a UTC start in local time, days without a leading zero", () => {
    expect(formatTime("2026-12-14T12:05:00Z")).toBe("09h05");
    expect(formatServiceDate("2026-12-14T12:05:00Z")).toBe("Segunda, 14 de dez");
    expect(formatServiceDate(local("2026-06-01T10:00:00"))).toBe("Segunda, 1 de jun");
    expect(formatTimeRange("2026-12-14T12:00:00Z", "2026-12-14T14:00:00Z")).toBe("09h00 \u2013 11h00");
  });
});

describe("service day and status", () => {
  it.each([
    {
      name: "overnight service at 00:30",
      now: "2026-12-15T00:30:00",
      start: "2026-12-14T23:00:00",
      end: "2026-12-15T01:00:00",
      day: "today",
      status: "Acontecendo agora",
    },
    {
      name: "morning service looked at after it ended",
      now: "2026-12-14T10:00:00",
      start: "2026-12-14T08:00:00",
      end: "2026-12-14T09:00:00",
      day: "past",
      status: "Encerrado",
    },
    {
      name: "later today",
      now: "2026-12-14T07:00:00",
      start: "2026-12-14T09:30:00",
      end: "2026-12-14T11:00:00",
      day: "today",
      status: "Começa às 09h30",
    },
    {
      name: "tomorrow",
      now: "2026-12-14T07:00:00",
      start: "2026-12-15T09:30:00",
      end: "2026-12-15T11:00:00",
      day: "upcoming",
      status: "Começa às 09h30",
    },
  ])("$name", ({ now, start, end, day, status }) => {
    at(now);
    expect(classifyServiceDay(local(start), local(end))).toBe(day);
    expect(serviceStatusText(local(start), local(end))).toBe(status);
  });
});

describe("pickServiceBadge", () => {
  const evening = service("culto", "2026-12-14T19:00:00", "2026-12-14T21:00:00");
  it.each([
    { now: "2026-12-14T17:59:59", want: null },
    { now: "2026-12-14T18:00:00", want: { state: "soon", minutesLeft: 60 } },
    { now: "2026-12-14T18:00:30", want: { state: "soon", minutesLeft: 60 } },
    { now: "2026-12-14T18:30:30", want: { state: "soon", minutesLeft: 30 } },
    { now: "2026-12-14T18:59:59", want: { state: "soon", minutesLeft: 1 } },
    { now: "2026-12-14T19:00:00", want: { state: "live" } },
    { now: "2026-12-14T20:59:59", want: { state: "live" } },
    { now: "2026-12-14T21:00:00", want: null },
  ])("a 19:00-21:00 service at $now", ({ now, want }) => {
    at(now);
    const badge = pickServiceBadge([evening]);
    if (want === null) expect(badge).toBeNull();
    else expect(badge).toEqual({ playlist: evening, ...want });
  });

  it("takes the first service that passes, so a running one wins over one coming soon", () => {
    at("2026-12-14T19:30:00");
    const running = service("a", "2026-12-14T19:00:00", "2026-12-14T20:00:00");
    const next = service("b", "2026-12-14T20:00:00", "2026-12-14T21:00:00");
    expect(pickServiceBadge([running, next])).toEqual({ playlist: running, state: "live" });
    expect(pickServiceBadge([next, running])).toEqual({ playlist: next, state: "soon", minutesLeft: 30 });
  });

  it("skips a service without a start", () => {
    at("2026-12-14T19:30:00");
    expect(pickServiceBadge([{ scheduled_at: null, scheduled_end: null }])).toBeNull();
  });
});

describe("date keys and time values", () => {
  it.each([
    ["09:30", { h: 9, m: 30 }],
    ["23:59", { h: 23, m: 59 }],
    ["9:30", null],
    ["24:00", null],
    ["12:60", null],
  ])("parseTimeValue(%s)", (text, want) => expect(parseTimeValue(text)).toEqual(want));

  it("builds, parses and formats date keys", () => {
    expect(toDateKey(2026, 0, 5)).toBe("2026-01-05");
    expect(parseDateKey("2026-12-14")).toEqual({ year: 2026, month: 11, day: 14 });
    expect(formatDateKey("2026-12-14")).toBe("14/12/2026");
    expect(formatDateKey("2026-1-5")).toBe("");
    expect(daysInMonth(2028, 1)).toBe(29);
  });
});
