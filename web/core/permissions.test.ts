import { act, renderHook } from "@testing-library/react";
import type { Session } from "@supabase/supabase-js";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../test/fake-host";
import { useAuthStore } from "./auth";
import { getDatabase, resetDatabaseForTests } from "./database";
import { usePermission, usePermissionsStore } from "./permissions";
import type { Permission } from "./types";

vi.mock("./supabase", () => ({ supabase: {} }));

const ALL: Permission[] = [
  "add_songs",
  "manage_songs",
  "manage_groups",
  "manage_playlists",
  "add_songs_to_playlist",
  "manage_members",
  "manage_roles",
  "manage_integrations",
];

async function mirror(statements: [string, unknown[]][]) {
  const db = await getDatabase();
  for (const [sql, params] of statements) await db.execute(sql, params);
}

const org = (owner: string): [string, unknown[]] => [
  "INSERT INTO orgs (id, name, owner_id, updated_at) VALUES ('o1', 'Igreja', ?, 'now')",
  [owner],
];
const role = (id: string, ...perms: string[]): [string, unknown[]][] => [
  ["INSERT INTO roles (id, org_id, name, updated_at) VALUES (?, 'o1', ?, 'now')", [id, id]],
  ...perms.map((p): [string, unknown[]] => [
    "INSERT INTO role_permissions (role_id, permission) VALUES (?, ?)",
    [id, p],
  ]),
];
const assign = (roleId: string, groupId: string | null = null): [string, unknown[]] => [
  "INSERT INTO user_role_assignments (id, user_id, org_id, role_id, group_id) VALUES (?, 'me', 'o1', ?, ?)",
  [`a-${roleId}`, roleId, groupId],
];

function answers() {
  const { result } = renderHook(() => ALL.map((key) => usePermission(key)));
  return Object.fromEntries(ALL.map((key, i) => [key, result.current[i]]));
}

beforeEach(() => {
  installFakeHost();
  resetDatabaseForTests();
  usePermissionsStore.getState().clear();
  useAuthStore.getState().setSession({ user: { id: "me" } } as Session);
});

describe("permission store", () => {
  it("grants the owner everything without any role", async () => {
    await mirror([org("me")]);
    await usePermissionsStore.getState().refresh("o1");
    expect(Object.values(answers()).every(Boolean)).toBe(true);
  });

  it("grants nothing for a role held for one ministry only", async () => {
    await mirror([org("someone"), ...role("r1", "manage_songs", "add_songs"), assign("r1", "group-1")]);
    await usePermissionsStore.getState().refresh("o1");
    expect(Object.values(answers()).some(Boolean)).toBe(false);
    expect(usePermissionsStore.getState()).toMatchObject({ perms: [], isOwner: false, loaded: true });
  });

  it("holds a key granted by two roles once", async () => {
    await mirror([
      org("someone"),
      ...role("r1", "manage_songs"),
      ...role("r2", "manage_songs", "add_songs"),
      assign("r1"),
      assign("r2"),
    ]);
    await usePermissionsStore.getState().refresh("o1");
    expect([...usePermissionsStore.getState().perms].sort()).toEqual(["add_songs", "manage_songs"]);
    expect(answers()).toMatchObject({ manage_songs: true, add_songs: true, manage_roles: false });
  });

  it("is loaded and empty before the organisation was ever synchronised, and unloaded after clear", async () => {
    await usePermissionsStore.getState().refresh("o1");
    expect(usePermissionsStore.getState()).toMatchObject({ perms: [], isOwner: false, loaded: true });
    usePermissionsStore.getState().clear();
    expect(usePermissionsStore.getState().loaded).toBe(false);
  });

  it("re-renders a hook user when the answer changes", async () => {
    await mirror([org("someone"), ...role("r1", "manage_groups"), assign("r1")]);
    const { result } = renderHook(() => usePermission("manage_groups"));
    expect(result.current).toBe(false);
    await act(() => usePermissionsStore.getState().refresh("o1"));
    expect(result.current).toBe(true);
  });

  it("keeps the previous values when a read fails", async () => {
    await mirror([org("me")]);
    await usePermissionsStore.getState().refresh("o1");
    const db = await getDatabase();
    vi.spyOn(db, "select").mockRejectedValueOnce("no such table");
    await expect(usePermissionsStore.getState().refresh("o1")).rejects.toBe("no such table");
    expect(usePermissionsStore.getState().isOwner).toBe(true);
  });

  it("sends both reads before either answers", async () => {
    await mirror([org("me")]);
    const db = await getDatabase();
    const select = db.select.bind(db);
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const sent: string[] = [];
    vi.spyOn(db, "select").mockImplementation(async (query, values) => {
      sent.push(query);
      if (sent.length === 2) release();
      await held;
      return select(query, values);
    });
    await usePermissionsStore.getState().refresh("o1");
    expect(sent).toHaveLength(2);
    expect(usePermissionsStore.getState().isOwner).toBe(true);
  });
});
