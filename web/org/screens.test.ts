// @vitest-environment node
// Choices the screens make: which tab shows, when a deletion may be confirmed, how the role
// switches save.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Permission } from "../core/types";
import { deletionConfirmed } from "./components/DangerZoneTab";
import { selectedTab, visibleTabs } from "./manageTabs";
import { PermissionSwitchSaver, SWITCH_SAVE_DELAY_MS } from "./permissionSwitches";

vi.mock("../core/supabase", () => ({ supabase: {} }));

describe("manage page tabs", () => {
  const holder =
    (...keys: Permission[]) =>
    (key: Permission) =>
      keys.includes(key);

  it("shows invites and roles only to holders of their keys, in the table's order", () => {
    expect(visibleTabs(holder()).map((tab) => tab.key)).toEqual(["info", "members", "integrations", "danger"]);
    expect(visibleTabs(holder("manage_roles", "manage_members")).map((tab) => tab.key)).toEqual([
      "info",
      "members",
      "invites",
      "roles",
      "integrations",
      "danger",
    ]);
  });

  it.each([
    [null, [], "members"],
    ["roles", [], "members"],
    ["roles", ["manage_roles"], "roles"],
    ["invites", ["manage_roles"], "members"],
    ["integrations", [], "integrations"],
    ["nonsense", ["manage_members", "manage_roles"], "members"],
    ["danger", [], "danger"],
  ] as const)("?tab=%s with %j shows %s", (requested, keys, shown) => {
    expect(selectedTab(requested, visibleTabs(holder(...keys)))).toBe(shown);
  });
});

describe("confirming a deletion by name", () => {
  it.each([
    ["Igreja Central", "Igreja Central", true],
    ["  Igreja Central ", "Igreja Central", true],
    ["igreja central", "Igreja Central", false],
    ["Igreja", "Igreja Central", false],
    ["", "", false],
    ["   ", "", false],
  ])("%j against %j: %s", (typed, name, confirmed) => {
    expect(deletionConfirmed(typed, name)).toBe(confirmed);
  });
});

describe("permission switches", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("sends one write per key with its final state; different keys save each", async () => {
    const save = vi.fn().mockResolvedValue(undefined);
    const saver = new PermissionSwitchSaver(save);
    saver.schedule("role-1", "add_songs", true);
    vi.advanceTimersByTime(SWITCH_SAVE_DELAY_MS - 50);
    saver.schedule("role-1", "add_songs", false);
    saver.schedule("role-1", "manage_songs", true);
    vi.advanceTimersByTime(SWITCH_SAVE_DELAY_MS - 1);
    expect(save).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(save.mock.calls).toEqual([
      ["role-1", "add_songs", false],
      ["role-1", "manage_songs", true],
    ]);
  });

  it("a save belongs to the role switched, also when another role's same key follows", () => {
    const save = vi.fn().mockResolvedValue(undefined);
    const saver = new PermissionSwitchSaver(save);
    saver.schedule("role-1", "add_songs", true);
    saver.schedule("role-2", "add_songs", true);
    vi.advanceTimersByTime(SWITCH_SAVE_DELAY_MS);
    expect(save.mock.calls).toEqual([
      ["role-1", "add_songs", true],
      ["role-2", "add_songs", true],
    ]);
  });

  it("leaving the tab sends waiting saves at once, and only once", () => {
    const save = vi.fn().mockResolvedValue(undefined);
    const saver = new PermissionSwitchSaver(save);
    saver.schedule("role-1", "manage_roles", true);
    saver.flushAll();
    vi.advanceTimersByTime(SWITCH_SAVE_DELAY_MS * 2);
    expect(save).toHaveBeenCalledTimes(1);
  });
});
