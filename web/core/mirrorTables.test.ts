import { describe, expect, it } from "vitest";
import { INCREMENTAL_TABLE_NAMES, MIRRORED_TABLE_NAMES, MIRRORED_TABLES, REALTIME_TABLES } from "./mirrorTables";
import { PASS_QUERIES } from "./sync";

describe("the description of the mirror", () => {
  it("gives the realtime feed the watched tables in their order, filtering the organisation's own ones", () => {
    expect(REALTIME_TABLES).toEqual([
      { table: "songs", filter: true },
      { table: "playlists", filter: true },
      { table: "groups", filter: true },
      { table: "organization_members", filter: true },
      { table: "roles", filter: true },
      { table: "org_invite_codes", filter: true },
      { table: "organizations", filter: false },
      { table: "playlist_songs", filter: false },
      { table: "song_groups", filter: false },
      { table: "role_permissions", filter: false },
      { table: "user_role_assignments", filter: false },
    ]);
    const watched = MIRRORED_TABLE_NAMES.filter((name) => MIRRORED_TABLES[name].watch !== null).map(
      (name) => MIRRORED_TABLES[name].source,
    );
    expect(new Set(REALTIME_TABLES.map((t) => t.table))).toEqual(new Set(watched));
  });

  it("is read whole by the pass: every table once, and the id list of each one pulled by change", () => {
    const read = PASS_QUERIES.filter((q) => q.read === "rows").map((q) => q.table);
    expect(read).toEqual(MIRRORED_TABLE_NAMES);
    expect(
      PASS_QUERIES.filter((q) => q.read === "ids")
        .map((q) => q.table)
        .sort(),
    ).toEqual([...INCREMENTAL_TABLE_NAMES].sort());
    expect(INCREMENTAL_TABLE_NAMES).toEqual(["songs", "groups", "playlists", "roles"]);
  });
});
