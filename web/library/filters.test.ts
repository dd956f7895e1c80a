import { beforeEach, describe, expect, it } from "vitest";
import type { Song } from "../core";
import {
  applyLibraryFilters,
  DEFAULT_LIBRARY_FILTERS,
  hasActiveFilters,
  loadLibraryFilters,
  saveLibraryFilters,
  type LibraryFilterState,
} from "./filters";

const NOW = Date.parse("2026-06-30T12:00:00.000Z");

function song(id: string, fields: Partial<Song> = {}): Song {
  return {
    id,
    org_id: "o",
    youtube_url: "",
    title: id,
    artist: "",
    thumbnail_url: null,
    duration_seconds: null,
    song_type: "normal",
    cloud_file_id: null,
    cloud_file_size: null,
    cloud_file_hash: null,
    source: "youtube",
    original_format: null,
    backup_status: "uploaded",
    created_at: "2026-06-01T00:00:00.000Z",
    updated_at: "",
    ...fields,
  };
}

const shown = (songs: Song[], state: Partial<LibraryFilterState>, groups = new Map<string, string[]>()) =>
  applyLibraryFilters(songs, groups, { ...DEFAULT_LIBRARY_FILTERS, ...state }, NOW).map((s) => s.id);

describe("duration filter", () => {
  const songs = [239, 240, 360, 361, null].map((d) => song(String(d), { duration_seconds: d }));
  it.each([
    ["short", ["239", "null"]],
    ["medium", ["240", "360"]],
    ["long", ["361"]],
  ] as const)("%s keeps %j", (duration, ids) => {
    expect(shown(songs, { duration })).toEqual(ids);
  });
});

describe("other filters", () => {
  it("recent counts whole days back from now, the boundary included", () => {
    const songs = [
      song("edge", { created_at: new Date(NOW - 7 * 86_400_000).toISOString() }),
      song("older", { created_at: new Date(NOW - 7 * 86_400_000 - 1).toISOString() }),
      song("month", { created_at: new Date(NOW - 20 * 86_400_000).toISOString() }),
    ];
    expect(shown(songs, { recent: "7d" })).toEqual(["edge"]);
    expect(shown(songs, { recent: "30d" })).toEqual(["edge", "older", "month"]);
  });

  it("a ministry that no longer exists keeps filtering; type and backup combine, order kept", () => {
    const songs = [
      song("a", { song_type: "vs", backup_status: "failed" }),
      song("b", { song_type: "vs" }),
      song("c", { backup_status: "failed" }),
    ];
    const groups = new Map([
      ["a", ["g1"]],
      ["b", ["g1", "g2"]],
    ]);
    expect(shown(songs, { groupId: "gone" }, groups)).toEqual([]);
    expect(shown(songs, { groupId: "g1" }, groups)).toEqual(["a", "b"]);
    expect(shown(songs, { songType: "vs", backupPending: true })).toEqual(["a"]);
    expect(hasActiveFilters({ ...DEFAULT_LIBRARY_FILTERS, backupPending: true })).toBe(true);
    expect(hasActiveFilters(DEFAULT_LIBRARY_FILTERS)).toBe(false);
  });
});

describe("remembered filters", () => {
  beforeEach(() => localStorage.clear());

  it("are kept per organisation, never with the backup filter", () => {
    saveLibraryFilters("o1", {
      ...DEFAULT_LIBRARY_FILTERS,
      songType: "playback",
      duration: "short",
      backupPending: true,
    });
    expect(localStorage.getItem("hymnarion_lib_filters_o1")).toBe(
      '{"groupId":null,"songType":"playback","duration":"short","recent":null,"backupPending":false}',
    );
    expect(loadLibraryFilters("o1").songType).toBe("playback");
    expect(loadLibraryFilters("o2")).toEqual(DEFAULT_LIBRARY_FILTERS);
  });

  it.each(["{not json", "null", "[1]", '"text"'])("stored %s gives the defaults", (text) => {
    localStorage.setItem("hymnarion_lib_filters_o1", text);
    expect(loadLibraryFilters("o1")).toEqual(DEFAULT_LIBRARY_FILTERS);
  });

  it("without an organisation nothing is read or written", () => {
    saveLibraryFilters("", { ...DEFAULT_LIBRARY_FILTERS, recent: "7d" });
    expect(localStorage.length).toBe(0);
    expect(loadLibraryFilters(null)).toEqual(DEFAULT_LIBRARY_FILTERS);
  });
});
