import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { monthKey, shouldShowDonation } from "./donation";

beforeAll(() => {
  process.env.TZ = "America/Sao_Paulo";
});
afterEach(() => vi.useRealTimers());

const local = (text: string) => new Date(`${text}-03:00`);

describe("donation rule", () => {
  it.each([
    { name: "no first-seen time", first: null, handled: null, now: "2026-05-10T10:00:00", want: false },
    {
      name: "a first-seen value that is not a time",
      first: "ontem",
      handled: null,
      now: "2026-05-10T10:00:00",
      want: false,
    },
    {
      name: "just under 3 days after the first use",
      first: local("2026-05-01T10:00:00").toISOString(),
      handled: null,
      now: "2026-05-04T09:59:59",
      want: false,
    },
    {
      name: "3 days after the first use",
      first: local("2026-05-01T10:00:00").toISOString(),
      handled: null,
      now: "2026-05-04T10:00:00",
      want: true,
    },
    {
      name: "dismissed this month",
      first: "2026-01-01T00:00:00.000Z",
      handled: "2026-03",
      now: "2026-03-31T23:00:00",
      want: false,
    },
    {
      name: "dismissed last month",
      first: "2026-01-01T00:00:00.000Z",
      handled: "2026-03",
      now: "2026-04-01T00:10:00",
      want: true,
    },
  ])("$name: $want", ({ first, handled, now, want }) => {
    expect(shouldShowDonation(first, handled, local(now))).toBe(want);
  });

  it("keys months by local time", () => {
    // 02:00 UTC on 1 April is still 31 March at UTC-3.
    expect(monthKey(new Date("2026-04-01T02:00:00Z"))).toBe("2026-03");
    expect(monthKey(local("2026-12-05T12:00:00"))).toBe("2026-12");
  });
});
