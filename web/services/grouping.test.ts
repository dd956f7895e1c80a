// @vitest-environment node
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { Playlist } from "../core";
import { groupServices, sortBySchedule } from "./grouping";

beforeAll(() => {
  process.env.TZ = "America/Sao_Paulo";
});
afterEach(() => vi.useRealTimers());

const service = (id: string, start: string, end: string): Playlist => ({
  id,
  org_id: "o",
  name: id,
  created_at: "",
  updated_at: "",
  scheduled_at: new Date(start).toISOString(),
  scheduled_end: new Date(end).toISOString(),
});

describe("groupServices", () => {
  it("splits into today, upcoming and past, the latest past first", () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2026-06-15T12:00:00-03:00"));
    const list = sortBySchedule([
      service("next-week", "2026-06-22T09:00:00-03:00", "2026-06-22T11:00:00-03:00"),
      service("ended-this-morning", "2026-06-15T08:00:00-03:00", "2026-06-15T10:00:00-03:00"),
      service("since-yesterday", "2026-06-14T22:00:00-03:00", "2026-06-15T13:00:00-03:00"),
      service("tonight", "2026-06-15T19:00:00-03:00", "2026-06-15T21:00:00-03:00"),
      service("last-month", "2026-05-10T09:00:00-03:00", "2026-05-10T11:00:00-03:00"),
      service("tomorrow", "2026-06-16T00:00:00-03:00", "2026-06-16T02:00:00-03:00"),
    ]);
    const groups = groupServices(list);
    expect(groups.today.map((s) => s.id)).toEqual(["since-yesterday", "tonight"]);
    expect(groups.upcoming.map((s) => s.id)).toEqual(["tomorrow", "next-week"]);
    expect(groups.past.map((s) => s.id)).toEqual(["ended-this-morning", "last-month"]);
  });
});
