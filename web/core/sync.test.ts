import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../test/fake-host";
import { getDatabase, getLastSync, resetDatabaseForTests, setLastSync } from "./database";
import { getMirrorRevision } from "./mirrorRevision";
import { MIRRORED_TABLES } from "./mirrorTables";
import { EPOCH, PASS_QUERIES, PassWriteError, SYNC_MARK_MARGIN_MS, syncOrganization } from "./sync";
import { fakeBackend as backend } from "./testing/fakeBackend";
import { seedOrg, song } from "./testing/fixtures";

vi.mock("./supabase", async () => {
  const { fakeBackend } = await import("./testing/fakeBackend");
  return { supabase: fakeBackend.client() };
});

const NOW = "2026-03-10T12:00:00.000Z";
const markFor = (time: string) => new Date(Date.parse(time) - SYNC_MARK_MARGIN_MS).toISOString();

async function rows(sql: string, params: unknown[] = []) {
  return (await getDatabase()).select<Record<string, unknown>[]>(sql, params);
}
const count = async (sql: string, params: unknown[] = []) => (await rows(sql, params)).length;

let host: FakeHost;

beforeEach(() => {
  host = installFakeHost();
  resetDatabaseForTests();
  backend.reset();
  backend.serverNow = () => "2026-03-10T12:00:00+00:00";
  seedOrg(backend, "org-a");
  seedOrg(backend, "org-b", "owner-2");
});

describe("a first pass", () => {
  it("pulls the whole organisation, with defaults for absent values, and marks it", async () => {
    await syncOrganization("org-a");
    expect(await rows("SELECT id, song_type, source, backup_status FROM songs ORDER BY id")).toEqual([
      { id: "org-a-song-1", song_type: "normal", source: "youtube", backup_status: "pending" },
      { id: "org-a-song-2", song_type: "normal", source: "youtube", backup_status: "pending" },
    ]);
    expect(await rows("SELECT color_index FROM groups")).toEqual([{ color_index: 0 }]);
    expect(await count("SELECT * FROM song_groups")).toBe(1);
    expect(await count("SELECT * FROM playlist_songs")).toBe(2);
    expect(await rows("SELECT name, timezone FROM orgs")).toEqual([
      { name: "Igreja org-a", timezone: "America/Sao_Paulo" },
    ]);
    expect(await rows("SELECT permission FROM role_permissions")).toEqual([{ permission: "manage_songs" }]);
    expect(await rows("SELECT is_active FROM org_invite_codes")).toEqual([{ is_active: 1 }]);
    expect(await count("SELECT * FROM cloud_storage_accounts WHERE org_id = 'org-a'")).toBe(1);
    expect(await getLastSync("org-a")).toBe(markFor(NOW));
    expect(await getLastSync("org-b")).toBeNull();
  });
});

describe("the mirror revision", () => {
  it("changes after a pass that changed the mirror, failed or not, and only then", async () => {
    const start = getMirrorRevision();
    await syncOrganization("org-a");
    expect(getMirrorRevision()).toBe(start + 1);
    // The same rows again (a full pass, then one that fetches the margin's rows): nothing changed.
    await syncOrganization("org-a");
    await setLastSync("org-a", EPOCH);
    await syncOrganization("org-a");
    expect(getMirrorRevision()).toBe(start + 1);
    backend.serverNowError = "offline";
    await expect(syncOrganization("org-a")).rejects.toThrow();
    expect(getMirrorRevision()).toBe(start + 1);
    backend.serverNowError = null;
    // A pass that fails on one refused entry but writes a renamed ministry still announces it.
    backend.rows("groups")[0].name = "Coral";
    backend.rows("groups")[0].updated_at = "2026-03-10T12:30:00.000Z";
    backend.rows("playlist_songs").push({
      playlist_id: "org-a-service-1",
      section_id: "sec-z",
      song_id: "missing",
      position: 9,
      group_id: null,
      section_label: null,
    });
    await expect(syncOrganization("org-a")).rejects.toThrow(PassWriteError);
    expect(getMirrorRevision()).toBe(start + 2);
  });

  it.each([
    ["a member's join time", "organization_members", (row: Record<string, unknown>) => (row.joined_at = "2026-03-09")],
    ["an entry's position", "playlist_songs", (row: Record<string, unknown>) => (row.position = 7)],
    ["a grant removed", "role_permissions", null],
  ])("changes when only %s changed on the backend", async (_what, table, change) => {
    await syncOrganization("org-a");
    const start = getMirrorRevision();
    const target = backend.rows(table).find((row) => JSON.stringify(row).includes("org-a")) ?? backend.rows(table)[0];
    if (change) change(target);
    else backend.tables[table] = backend.rows(table).filter((row) => row !== target);
    await syncOrganization("org-a");
    expect(getMirrorRevision()).toBe(start + 1);
  });
});

describe("an incremental pass", () => {
  beforeEach(async () => {
    await syncOrganization("org-a");
    backend.serverNow = () => "2026-03-10T13:00:00.000Z";
  });

  it("replaces an edited song and keeps its ministry links and service entries", async () => {
    const edited = backend.rows("songs").find((row) => row.id === "org-a-song-1")!;
    Object.assign(edited, { title: "Novo título", updated_at: "2026-03-10T12:30:00.000Z" });
    await syncOrganization("org-a");
    expect(await rows("SELECT title FROM songs WHERE id = 'org-a-song-1'")).toEqual([{ title: "Novo título" }]);
    expect(await rows("SELECT group_id FROM song_groups WHERE song_id = 'org-a-song-1'")).toEqual([
      { group_id: "org-a-group-1" },
    ]);
    expect(await rows("SELECT section_id, group_id FROM playlist_songs ORDER BY position")).toEqual([
      { section_id: "sec-a", group_id: "org-a-group-1" },
      { section_id: "sec-b", group_id: null },
    ]);
    expect(await getLastSync("org-a")).toBe(markFor("2026-03-10T13:00:00.000Z"));
  });

  it("fetches only rows changed since the mark, and a row changed inside the margin again", async () => {
    backend.rows("songs").push(song("org-a-song-3", "org-a", { updated_at: "2026-03-10T11:59:30.000Z" }));
    backend.rows("songs").find((row) => row.id === "org-a-song-2")!.title = "changed without a new time";
    await syncOrganization("org-a");
    expect(await rows("SELECT id, title FROM songs ORDER BY id")).toEqual([
      { id: "org-a-song-1", title: "Grande é o Senhor" },
      { id: "org-a-song-2", title: "Santo" },
      { id: "org-a-song-3", title: "org-a-song-3" },
    ]);
  });

  it("lets rows deleted on the backend leave the mirror", async () => {
    const drop = (table: string, keep: (row: Record<string, unknown>) => boolean) => {
      backend.tables[table] = backend.rows(table).filter(keep);
    };
    drop("songs", (row) => row.id !== "org-a-song-1");
    drop("song_groups", (row) => row.song_id !== "org-a-song-1");
    drop("playlist_songs", (row) => row.song_id !== "org-a-song-1");
    drop("roles", (row) => row.id !== "org-a-role-1");
    drop("role_permissions", (row) => row.role_id !== "org-a-role-1");
    drop("groups", (row) => row.org_id !== "org-a");
    drop("cloud_storage_accounts_public", (row) => row.org_id !== "org-a");
    backend.rows("org_invite_codes").find((row) => row.org_id === "org-a")!.is_active = false;

    await syncOrganization("org-a");
    expect(await rows("SELECT id FROM songs")).toEqual([{ id: "org-a-song-2" }]);
    expect(await count("SELECT * FROM playlist_songs")).toBe(0);
    expect(await count("SELECT * FROM groups")).toBe(0);
    expect(await count("SELECT * FROM roles")).toBe(0);
    expect(await count("SELECT * FROM role_permissions")).toBe(0);
    expect(await count("SELECT * FROM cloud_storage_accounts")).toBe(0);
    expect(await rows("SELECT is_active FROM org_invite_codes")).toEqual([{ is_active: 0 }]);
  });

  it("leaves a role that lost all its permissions with none", async () => {
    backend.tables.role_permissions = backend.rows("role_permissions").filter((row) => row.role_id !== "org-a-role-1");
    await syncOrganization("org-a");
    expect(await count("SELECT * FROM roles")).toBe(1);
    expect(await count("SELECT * FROM role_permissions")).toBe(0);
  });

  it("drops a ministry link removed on the backend although neither side changed", async () => {
    backend.tables.song_groups = [];
    await syncOrganization("org-a");
    expect(await count("SELECT * FROM song_groups")).toBe(0);
    expect(await count("SELECT * FROM songs")).toBe(2);
  });
});

describe("a failing pass", () => {
  it.each([
    ["server_now", () => (backend.serverNowError = "offline"), "sync server_now failed: offline"],
    ["organization", () => backend.failingReads.set("organizations", "gone"), "sync organization failed: gone"],
    ["playlist_songs", () => backend.failingReads.set("playlist_songs", "boom"), "sync playlist_songs failed: boom"],
    [
      "the cloud view",
      () => backend.failingReads.set("cloud_storage_accounts_public", "x"),
      "sync cloud_storage_accounts failed: x",
    ],
  ])("at %s writes nothing and keeps the mark", async (_, breakIt, message) => {
    await setLastSync("org-a", "2026-03-01T00:00:00.000Z");
    breakIt();
    await expect(syncOrganization("org-a")).rejects.toThrow(message);
    expect(await count("SELECT * FROM songs")).toBe(0);
    expect(await getLastSync("org-a")).toBe("2026-03-01T00:00:00.000Z");
  });

  it.each(PASS_QUERIES.map((query) => [query.label, query] as const))(
    "names the read of %s when it fails",
    async (label, query) => {
      // A pass after the first, which also reads the id lists.
      await syncOrganization("org-a");
      await (await getDatabase()).execute("DELETE FROM songs");
      const source = MIRRORED_TABLES[query.table].source;
      backend.failRead = (table, select) =>
        table === source && (select === "id") === (query.read === "ids") ? "boom" : null;
      await expect(syncOrganization("org-a")).rejects.toThrow(`sync ${label} failed: boom`);
      expect(await count("SELECT * FROM songs")).toBe(0);
    },
  );

  it("names the first failing query in table order", async () => {
    backend.failingReads.set("roles", "second");
    backend.failingReads.set("groups", "first");
    await expect(syncOrganization("org-a")).rejects.toThrow("sync groups failed: first");
  });

  it("fails for an organisation the user can no longer see, leaving its mirror and mark as they were", async () => {
    await syncOrganization("org-a");
    const mark = await getLastSync("org-a");
    // Row-level security hides everything of the organisation: the one-row read fails.
    for (const table of Object.keys(backend.tables)) {
      backend.tables[table] = backend.rows(table).filter((row) => row.org_id !== "org-a" && row.id !== "org-a");
    }
    backend.tables.song_groups = backend.tables.playlist_songs = backend.tables.role_permissions = [];
    backend.serverNow = () => "2026-03-10T14:00:00.000Z";
    await expect(syncOrganization("org-a")).rejects.toThrow(/^sync organization failed: /);
    expect(await count("SELECT * FROM songs WHERE org_id = 'org-a'")).toBe(2);
    expect(await count("SELECT * FROM playlist_songs")).toBe(2);
    expect(await getLastSync("org-a")).toBe(mark);
  });
});

describe("marks and organisations", () => {
  it("pulls everything again when the mark is later than the backend's time", async () => {
    await syncOrganization("org-a");
    await setLastSync("org-a", "2027-01-01T00:00:00.000Z");
    await (await getDatabase()).execute("DELETE FROM songs");
    await syncOrganization("org-a");
    expect(await count("SELECT * FROM songs")).toBe(2);
    expect(await getLastSync("org-a")).toBe(markFor(NOW));
  });

  it("a pass of one organisation leaves another's rows and mark untouched", async () => {
    await syncOrganization("org-b");
    await setLastSync("org-b", "2026-03-05T00:00:00.000Z");
    await syncOrganization("org-a");
    expect(await getLastSync("org-b")).toBe("2026-03-05T00:00:00.000Z");
    expect(await count("SELECT * FROM songs WHERE org_id = 'org-b'")).toBe(2);
    expect(await count("SELECT * FROM playlist_songs WHERE playlist_id = 'org-b-service-1'")).toBe(2);
    expect(await count("SELECT * FROM organization_members WHERE org_id = 'org-b'")).toBe(1);
    expect(await count("SELECT * FROM cloud_storage_accounts WHERE org_id = 'org-b'")).toBe(1);
  });

  it("a first pass starts from the epoch and reads no id lists beside the rows", async () => {
    backend.rows("songs").push(song("org-a-ancient", "org-a", { updated_at: EPOCH }));
    const idReads: string[] = [];
    backend.beforeRead = (table, select) => void (select === "id" && idReads.push(table));
    await syncOrganization("org-a");
    expect(await count("SELECT * FROM songs WHERE id = 'org-a-ancient'")).toBe(1);
    expect(idReads).toEqual([]);
  });
});

describe("overlapping passes", () => {
  const passes = () => backend.reads.filter((table) => table === "organizations").length;

  it("runs calls made during a pass as one pass after it, shared by all of them", async () => {
    const first = syncOrganization("org-a");
    const second = syncOrganization("org-a");
    const third = syncOrganization("org-a");
    expect(third).toBe(second);
    await Promise.all([first, second, third]);
    expect(passes()).toBe(2);
  });

  it("runs the follow-up even when the running pass failed", async () => {
    let calls = 0;
    backend.serverNow = () => {
      if (++calls === 1) throw new Error("offline");
      return NOW;
    };
    const first = syncOrganization("org-a");
    const second = syncOrganization("org-a");
    await expect(first).rejects.toThrow("sync server_now failed: offline");
    await expect(second).resolves.toBeUndefined();
    expect(await count("SELECT * FROM songs")).toBe(2);
  });

  it("lets passes of different organisations run side by side", async () => {
    await Promise.all([syncOrganization("org-a"), syncOrganization("org-b")]);
    expect(passes()).toBe(2);
    expect(await count("SELECT * FROM songs")).toBe(4);
  });
});

describe("paging", () => {
  const songIds = async () =>
    (await rows("SELECT id FROM songs WHERE org_id = 'org-a' ORDER BY id")).map((row) => row.id);

  it("mirrors 2,000 songs from a backend that answers 1,000 rows at most, and prunes none of them", async () => {
    const many = Array.from({ length: 2000 }, (_, i) => song(`org-a-bulk-${String(i).padStart(4, "0")}`, "org-a"));
    backend.rows("songs").push(...many);
    await syncOrganization("org-a");
    expect(await count("SELECT * FROM songs WHERE org_id = 'org-a'")).toBe(2002);
    backend.serverNow = () => "2026-03-10T13:00:00.000Z";
    backend.tables.songs = backend.rows("songs").filter((row) => row.id !== "org-a-bulk-1500");
    await syncOrganization("org-a");
    expect(await count("SELECT * FROM songs WHERE org_id = 'org-a'")).toBe(2001);
  });

  it("reads every page when the backend caps answers below the page size, for keyed and composite reads alike", async () => {
    backend.maxRows = 2;
    backend.rows("songs").push(...["x1", "x2", "x3", "x4"].map((id) => song(`org-a-${id}`, "org-a")));
    backend.rows("playlist_songs").push(
      ...["x1", "x2", "x3", "x4"].map((id, i) => ({
        playlist_id: "org-a-service-1",
        section_id: "sec-c",
        song_id: `org-a-${id}`,
        position: i + 2,
        group_id: null,
        section_label: null,
      })),
    );
    await syncOrganization("org-a");
    expect(await count("SELECT * FROM songs WHERE org_id = 'org-a'")).toBe(6);
    expect(await count("SELECT * FROM playlist_songs WHERE playlist_id = 'org-a-service-1'")).toBe(6);
  });

  const EXTRA = ["x1", "x2", "x3", "x4"];
  const addExtraSongs = () => backend.rows("songs").push(...EXTRA.map((id) => song(`org-a-${id}`, "org-a")));
  const GRANTS = ["add_songs_to_playlist", "manage_members", "manage_playlists", "manage_roles"];
  it.each([
    {
      table: "playlist_songs",
      add: () => {
        addExtraSongs();
        backend.rows("playlist_songs").push(
          ...EXTRA.map((id, i) => ({
            playlist_id: "org-a-service-1",
            section_id: "sec-c",
            song_id: `org-a-${id}`,
            position: i + 2,
            group_id: null,
            section_label: null,
          })),
        );
      },
      first: (row: Record<string, unknown>) => row.section_id === "sec-a",
      local: "SELECT section_id || ' ' || song_id AS row FROM playlist_songs",
      live: ["sec-b org-a-song-1", ...EXTRA.map((id) => `sec-c org-a-${id}`)],
    },
    {
      table: "song_groups",
      add: () => {
        addExtraSongs();
        backend.rows("song_groups").push(...EXTRA.map((id) => ({ song_id: `org-a-${id}`, group_id: "org-a-group-1" })));
      },
      first: (row: Record<string, unknown>) => row.song_id === "org-a-song-1",
      local: "SELECT song_id || ' ' || group_id AS row FROM song_groups",
      live: EXTRA.map((id) => `org-a-${id} org-a-group-1`),
    },
    {
      table: "role_permissions",
      add: () =>
        backend.rows("role_permissions").push(...GRANTS.map((permission) => ({ role_id: "org-a-role-1", permission }))),
      first: (row: Record<string, unknown>) => row.permission === "add_songs_to_playlist",
      local: "SELECT role_id || ' ' || permission AS row FROM role_permissions",
      live: [...GRANTS.slice(1), "manage_songs"].map((permission) => `org-a-role-1 ${permission}`),
    },
  ])(
    "keeps every live row of $table when another device deletes one between two pages of its read",
    async ({ table, add, first, local, live }) => {
      backend.maxRows = 2;
      add();
      let reads = 0;
      backend.beforeRead = (read) => {
        // Between the first and the second page, the first row in key order goes.
        if (read === table && ++reads === 2) backend.tables[table] = backend.rows(table).filter((row) => !first(row));
      };
      await syncOrganization("org-a");
      expect(reads).toBeGreaterThan(2);
      const found = await rows(local);
      // The deleted row may still be there (it was read before it went); every live one must be.
      expect(found.map((row) => row.row)).toEqual(expect.arrayContaining(live));
    },
  );

  it("prunes no song when another device deletes one while the id pages are read", async () => {
    backend.maxRows = 2;
    backend.rows("songs").push(...["a1", "a2", "a3", "a4"].map((id) => song(`org-a-${id}`, "org-a")));
    await syncOrganization("org-a");
    backend.serverNow = () => "2026-03-10T13:00:00.000Z";
    let idReads = 0;
    backend.beforeRead = (table, select) => {
      // Between the first and the second page of the song ids, the first song goes.
      if (table === "songs" && select === "id" && ++idReads === 2) {
        backend.tables.songs = backend.rows("songs").filter((row) => row.id !== "org-a-a1");
      }
    };
    await syncOrganization("org-a");
    // The deleted song goes with the next pass; none of the others goes.
    expect(await songIds()).toEqual(["org-a-a1", "org-a-a2", "org-a-a3", "org-a-a4", "org-a-song-1", "org-a-song-2"]);
  });
});

describe("writes in flight together", () => {
  // The host runs each statement when it arrives but answers later, as over the real transport.
  function answerLater(onArrival: (query: string) => void = () => {}) {
    const run = host.bridge.handlers.get("plugin:sql|execute")!;
    const order: string[] = [];
    host.registerCommand("plugin:sql|execute", (args, ctx) => {
      const query = String(args.query);
      order.push(query);
      onArrival(query);
      let outcome: { ok: true; value: unknown } | { ok: false; error: unknown };
      try {
        outcome = { ok: true, value: run(args, ctx) };
      } catch (error) {
        outcome = { ok: false, error };
      }
      return new Promise((resolve, reject) =>
        setTimeout(() => (outcome.ok ? resolve(outcome.value) : reject(outcome.error)), 1),
      );
    });
    return order;
  }
  const tableOf = (query: string) =>
    /^(?:DELETE FROM|INSERT(?: OR REPLACE)? INTO) (\w+)/.exec(query)?.[1] ?? query.split(" ")[0];

  it("arrive in the pass's order, without a transaction, and the mark only after every answer", async () => {
    const order = answerLater();
    await syncOrganization("org-a");
    const written = order
      .filter((query) => !query.startsWith("PRAGMA"))
      .map(tableOf)
      .filter((name, i, all) => name !== all[i - 1]);
    expect(written).toEqual([
      "songs",
      "groups",
      "playlists",
      "role_permissions",
      "roles",
      "songs",
      "groups",
      "playlists",
      "song_groups",
      "playlist_songs",
      "orgs",
      "organization_members",
      "roles",
      "role_permissions",
      "user_role_assignments",
      "org_invite_codes",
      "cloud_storage_accounts",
      "sync_metadata",
    ]);
  });

  it("fail the pass on a refused row, keep the mark, and still write every other row and statement", async () => {
    await syncOrganization("org-a");
    const mark = await getLastSync("org-a");
    backend.serverNow = () => "2026-03-10T13:00:00.000Z";
    backend.rows("org_invite_codes").push({
      id: "org-a-invite-2",
      org_id: "org-a",
      code: "NEW",
      label: null,
      created_by: "owner-1",
      expires_at: null,
      is_active: true,
    });
    const order = answerLater();
    // An entry whose song the backend does not send: the foreign key refuses it.
    backend.rows("playlist_songs").push({
      playlist_id: "org-a-service-1",
      section_id: "sec-z",
      song_id: "missing",
      position: 9,
      group_id: null,
      section_label: null,
    });
    const failure = await syncOrganization("org-a").catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(PassWriteError);
    expect((failure as Error).message).toMatch(/FOREIGN KEY/);
    expect((failure as PassWriteError).failures.map((f) => tableOf(f.sql))).toEqual(["playlist_songs"]);
    expect(await getLastSync("org-a")).toBe(mark);
    // The refused entry costs only itself: the others of its statement are written.
    expect(await count("SELECT * FROM playlist_songs WHERE playlist_id = 'org-a-service-1'")).toBe(2);
    // Statements after the failing one ran and committed.
    expect(await count("SELECT * FROM org_invite_codes WHERE org_id = 'org-a'")).toBe(2);
    expect(await count("SELECT * FROM cloud_storage_accounts WHERE org_id = 'org-a'")).toBe(1);
    expect(order).not.toContain("INSERT OR REPLACE INTO sync_metadata (key, value) VALUES (?, ?)");
  });
});
