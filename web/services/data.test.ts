import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { insertService, openOrgMirror } from "../core/testing/orgMirror";
import type { Database } from "../platform";
import type { FakeHost } from "../test/fake-host";
import { loadServiceList } from "./data";

let host: FakeHost;
let db: Database;

beforeEach(async () => {
  ({ host, db } = await openOrgMirror("o1"));
  await db.execute("INSERT INTO orgs (id, name, owner_id, updated_at) VALUES ('o2', 'Outra', 'me', '')");
  for (const [id, org] of [
    ["p1", "o1"],
    ["p2", "o1"],
    ["p3", "o1"],
    ["other", "o2"],
  ])
    await insertService(db, org, id, id, `2026-12-0${id.length}T10:00:00.000Z`, "2026-12-20T12:00:00.000Z");
  for (const song of ["a", "b", "c"])
    await db.execute(
      "INSERT INTO songs (id, org_id, youtube_url, title, artist, created_at, updated_at) VALUES (?, 'o1', '', ?, '', '', '')",
      [song, song],
    );
  // p1: a, b, and a again in a second section; p2: c; p3: nothing; the other organisation's service: a.
  for (const [playlist, section, song, position] of [
    ["p1", "s1", "a", 1],
    ["p1", "s1", "b", 2],
    ["p1", "s2", "a", 3],
    ["p2", "s3", "c", 1],
    ["other", "s4", "a", 1],
  ])
    await db.execute("INSERT INTO playlist_songs (playlist_id, section_id, song_id, position) VALUES (?, ?, ?, ?)", [
      playlist,
      section,
      song,
      position,
    ]);
  const audio = path.join(host.folders.AppLocalData, "audio");
  mkdirSync(audio, { recursive: true });
  writeFileSync(path.join(audio, "a.m4a"), "x");
  writeFileSync(path.join(audio, "c.mp3.partial"), "x");
});
afterEach(async () => {
  await host.dispose();
});

describe("loadServiceList", () => {
  it("counts each service's entries and those on this computer from one listing of the song folder", async () => {
    host.calls.length = 0;
    const list = await loadServiceList("o1");
    expect(list.map(({ id, total, downloaded }) => ({ id, total, downloaded }))).toEqual([
      { id: "p1", total: 3, downloaded: 2 },
      { id: "p2", total: 1, downloaded: 0 },
      { id: "p3", total: 0, downloaded: 0 },
    ]);
    expect(host.calls.filter((call) => call.cmd === "plugin:fs|read_dir")).toHaveLength(1);
    expect(host.calls.filter((call) => call.cmd === "plugin:sql|select")).toHaveLength(2);
  });
});
