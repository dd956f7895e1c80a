import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { checkConnectivity, useConnectivityStore } from "./connectivity";
import { usePermissionsStore } from "./permissions";
import { REALTIME_TABLES } from "./mirrorTables";
import { scheduleResync, subscribeOrgChanges, unsubscribeOrgChanges } from "./realtime";
import { supabase } from "./supabase";
import { syncOrganization } from "./sync";

interface FakeChannel {
  name: string;
  bindings: { filter: Record<string, string>; handler: () => void }[];
  on: ReturnType<typeof vi.fn>;
  subscribe: ReturnType<typeof vi.fn>;
}

vi.mock("./supabase", () => ({ supabase: { channel: vi.fn(), removeChannel: vi.fn(async () => "ok") } }));
vi.mock("./sync", () => ({ syncOrganization: vi.fn(async () => {}) }));
vi.mock("../platform/http", () => ({ fetch: vi.fn(async () => new Response(null, { status: 200 })) }));

const channels: FakeChannel[] = [];
const sync = vi.mocked(syncOrganization);
let browserOnline = true;

function fakeChannel(name: string): FakeChannel {
  const channel: FakeChannel = {
    name,
    bindings: [],
    on: vi.fn((_kind: string, filter: Record<string, string>, handler: () => void) => {
      channel.bindings.push({ filter, handler });
      return channel;
    }),
    subscribe: vi.fn(() => channel),
  };
  channels.push(channel);
  return channel;
}

const change = (table = "songs") =>
  channels
    .at(-1)!
    .bindings.find((b) => b.filter.table === table)!
    .handler();

beforeEach(() => {
  vi.useFakeTimers();
  vi.clearAllMocks();
  channels.length = 0;
  browserOnline = true;
  vi.spyOn(navigator, "onLine", "get").mockImplementation(() => browserOnline);
  vi.mocked(supabase.channel).mockImplementation(((name: string) => fakeChannel(name)) as never);
  localStorage.setItem("hymnarion_org_id", "o1");
});
afterEach(() => {
  unsubscribeOrgChanges();
  vi.useRealTimers();
});

describe("the change feed", () => {
  it("subscribes every watched table, filtering the organisation's own ones", () => {
    subscribeOrgChanges("o1");
    expect(channels).toHaveLength(1);
    expect(channels[0].name).toBe("org-data:o1");
    expect(channels[0].bindings.map((b) => b.filter)).toEqual(
      REALTIME_TABLES.map(({ table, filter }) => ({
        event: "*",
        schema: "public",
        table,
        ...(filter ? { filter: "org_id=eq.o1" } : {}),
      })),
    );
    expect(channels[0].subscribe).toHaveBeenCalledTimes(1);
  });

  it("answers ten changes within 300 ms with one pass 500 ms after the last", async () => {
    subscribeOrgChanges("o1");
    for (let i = 0; i < 10; i++) {
      change(i % 2 ? "songs" : "playlist_songs");
      await vi.advanceTimersByTimeAsync(30);
    }
    await vi.advanceTimersByTimeAsync(469);
    expect(sync).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(sync).toHaveBeenCalledTimes(1);
    expect(sync).toHaveBeenCalledWith("o1");
  });

  it("after a pass refreshes the permissions of the stored organisation", async () => {
    const refresh = vi.spyOn(usePermissionsStore.getState(), "refresh").mockResolvedValue();
    scheduleResync("o1");
    await vi.advanceTimersByTimeAsync(500);
    expect(refresh).toHaveBeenCalledWith("o1");
  });

  it("reports a failed pass and does not refresh", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const refresh = vi.spyOn(usePermissionsStore.getState(), "refresh").mockResolvedValue();
    sync.mockRejectedValueOnce(new Error("sync songs failed: x"));
    scheduleResync("o1");
    await vi.advanceTimersByTimeAsync(500);
    expect(errors).toHaveBeenCalledWith("[sync:reactive-pass]", new Error("sync songs failed: x"));
    expect(refresh).not.toHaveBeenCalled();
  });

  it("reports a failed permission refresh", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(usePermissionsStore.getState(), "refresh").mockRejectedValue("no such table: orgs");
    scheduleResync("o1");
    await vi.advanceTimersByTimeAsync(500);
    expect(errors).toHaveBeenCalledWith("[sync:permissions-refresh]", "no such table: orgs");
  });

  it("starts a pass on window focus only while the web view reports the network up", async () => {
    subscribeOrgChanges("o1");
    browserOnline = false;
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(1_000);
    expect(sync).not.toHaveBeenCalled();
    browserOnline = true;
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(500);
    expect(sync).toHaveBeenCalledTimes(1);
  });

  it("keeps one channel and one focus listener when subscribed twice to the same organisation", async () => {
    subscribeOrgChanges("o1");
    subscribeOrgChanges("o1");
    expect(channels).toHaveLength(1);
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(500);
    expect(sync).toHaveBeenCalledTimes(1);
  });

  it("moves to another organisation, removing the old channel and its pending pass", async () => {
    subscribeOrgChanges("o1");
    change();
    subscribeOrgChanges("o2");
    expect(supabase.removeChannel).toHaveBeenCalledWith(channels[0]);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(sync).not.toHaveBeenCalled();
    change();
    await vi.advanceTimersByTimeAsync(500);
    expect(sync).toHaveBeenCalledWith("o2");
  });

  it("lives on focus alone when the channel cannot be made, and tries again on the next subscribe", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.mocked(supabase.channel).mockImplementationOnce(() => {
      throw new Error("no websocket");
    });
    subscribeOrgChanges("o1");
    expect(warn).toHaveBeenCalledWith(
      "[data-sync] Realtime indisponível, usando só focus + polling:",
      new Error("no websocket"),
    );
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(500);
    expect(sync).toHaveBeenCalledTimes(1);
    subscribeOrgChanges("o1");
    expect(channels).toHaveLength(1);
  });

  it("catches up with a pass when the app comes back online", async () => {
    subscribeOrgChanges("o1");
    useConnectivityStore.setState({ online: false });
    await checkConnectivity();
    await vi.advanceTimersByTimeAsync(500);
    expect(sync).toHaveBeenCalledWith("o1");
  });
});
