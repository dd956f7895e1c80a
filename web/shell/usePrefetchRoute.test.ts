import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetDatabaseForTests } from "../core/database";
import { installFakeHost, type FakeHost } from "../test/fake-host";
import { usePrefetchRoute } from "./usePrefetchRoute";

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  resetDatabaseForTests();
  localStorage.clear();
});
afterEach(async () => {
  vi.restoreAllMocks();
  await host.dispose();
});

const selects = () => host.calls.filter((call) => call.cmd === "plugin:sql|select").map((call) => call.args.query);

describe("usePrefetchRoute", () => {
  it("runs each key's query once per organisation, nothing without one, and again after a failure", async () => {
    const { result } = renderHook(() => usePrefetchRoute());
    result.current("library");
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(selects()).toEqual([]);

    localStorage.setItem("hymnarion_org_id", "o1");
    result.current("library");
    result.current("library");
    result.current("groups");
    await vi.waitFor(() => expect(selects()).toHaveLength(2));
    expect(selects()).toEqual([
      "SELECT id FROM songs WHERE org_id = ? ORDER BY created_at DESC LIMIT 1",
      "SELECT id FROM groups WHERE org_id = ? ORDER BY name LIMIT 1",
    ]);

    const debug = vi.spyOn(console, "debug").mockImplementation(() => {});
    const select = host.bridge.handlers.get("plugin:sql|select")!;
    host.registerCommand("plugin:sql|select", () => Promise.reject("database is locked"));
    result.current("playlists");
    await vi.waitFor(() =>
      expect(debug).toHaveBeenCalledWith("[usePrefetchRoute] prefetch failed for", "playlists", "database is locked"),
    );
    host.registerCommand("plugin:sql|select", select);
    result.current("playlists");
    await vi.waitFor(() => expect(selects().filter((q) => String(q).includes("playlists"))).toHaveLength(2));
  });
});
