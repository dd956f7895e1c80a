import type { Session } from "@supabase/supabase-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { findCachedSession, restoreSession, useAuthStore } from "./auth";
import { usePermissionsStore } from "./permissions";
import { supabase } from "./supabase";

vi.mock("./supabase", () => ({
  supabase: { auth: { getSession: vi.fn(), signOut: vi.fn() } },
}));

const auth = supabase.auth as unknown as { getSession: ReturnType<typeof vi.fn>; signOut: ReturnType<typeof vi.fn> };
const fresh = { access_token: "t", user: { id: "u-fresh" } } as Session;
const cachedRecord = { access_token: "old", user: { id: "u-cached" } };

function storageWith(entries: Record<string, string>): Storage {
  localStorage.clear();
  for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  return localStorage;
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});
afterEach(() => vi.useRealTimers());

describe("restoreSession", () => {
  it("answers the client's session when it comes in time, without reading the cache", async () => {
    auth.getSession.mockResolvedValue({ data: { session: fresh }, error: null });
    const storage = storageWith({ "sb-127-auth-token": JSON.stringify(cachedRecord) });
    const getItem = vi.spyOn(storage, "getItem");
    await expect(restoreSession({ storage })).resolves.toEqual({ session: fresh, source: "fresh" });
    expect(getItem).not.toHaveBeenCalled();
  });

  it.each([
    ["a client that never answers", () => new Promise(() => {})],
    ["a client that fails", () => Promise.reject(new Error("network"))],
    ["a client without a session", () => Promise.resolve({ data: { session: null }, error: null })],
  ])("falls back to the persisted record with %s", async (_, answer) => {
    auth.getSession.mockImplementation(answer);
    const storage = storageWith({ "sb-127-auth-token": JSON.stringify(cachedRecord) });
    const restored = restoreSession({ storage });
    await vi.advanceTimersByTimeAsync(3_000);
    await expect(restored).resolves.toEqual({ session: cachedRecord, source: "cached" });
  });

  it("answers none when nothing usable is persisted", async () => {
    auth.getSession.mockReturnValue(new Promise(() => {}));
    const restored = restoreSession({ storage: storageWith({ other: "x" }) });
    await vi.advanceTimersByTimeAsync(3_000);
    await expect(restored).resolves.toEqual({ session: null, source: "none" });
  });
});

describe("findCachedSession", () => {
  it.each([
    [
      "skips keys of other forms and records without a user",
      {
        "sb-a-auth-token": JSON.stringify({ access_token: "x" }),
        hymnarion_org_id: "o1",
        "sb-b-auth-token-old": JSON.stringify(cachedRecord),
        "sb-c-auth-token": JSON.stringify(cachedRecord),
      },
      cachedRecord,
    ],
    [
      "treats a corrupt value as no record",
      { "sb-a-auth-token": "{not json", "sb-b-auth-token": JSON.stringify(cachedRecord) },
      null,
    ],
    ["skips empty values", { "sb-a-auth-token": "", "sb-b-auth-token": JSON.stringify(cachedRecord) }, cachedRecord],
  ])("%s", (_, entries, expected) => {
    const storage = storageWith(entries);
    // jsdom keeps insertion order for key(index); the walk follows it.
    expect(findCachedSession(storage)).toEqual(expected);
  });
});

describe("signOut", () => {
  it("clears the user and the permissions and keeps the current organisation", async () => {
    auth.signOut.mockResolvedValue({ error: null });
    localStorage.setItem("hymnarion_org_id", "o1");
    useAuthStore.getState().setSession(fresh);
    usePermissionsStore.setState({ perms: ["add_songs"], isOwner: true, loaded: true });
    await useAuthStore.getState().signOut();
    expect(useAuthStore.getState()).toMatchObject({ user: null, session: null, loading: false });
    expect(usePermissionsStore.getState()).toMatchObject({ perms: [], isOwner: false, loaded: false });
    expect(localStorage.getItem("hymnarion_org_id")).toBe("o1");
  });

  it("ends the session on this computer when the backend cannot be reached", async () => {
    auth.signOut
      .mockResolvedValueOnce({ error: { message: "Failed to fetch" } })
      .mockResolvedValueOnce({ error: null });
    useAuthStore.getState().setSession(fresh);
    await useAuthStore.getState().signOut();
    expect(auth.signOut).toHaveBeenLastCalledWith({ scope: "local" });
    expect(useAuthStore.getState().user).toBeNull();
  });
});
