// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { PlaylistSong } from "../core";
import {
  hasDoubledRow,
  sameTarget,
  sectionDrop,
  sectionTargetAt,
  songDropPosition,
  songTargetAt,
  type RowBox,
} from "./dragDrop";
import { groupIntoSections, moveSongInSections } from "./sections";

// Three section blocks 100 px high with 20 px gaps: A 0-100, B 120-220, C 240-340.
const blocks = [
  { sectionId: "A", top: 0, bottom: 100 },
  { sectionId: "B", top: 120, bottom: 220 },
  { sectionId: "C", top: 240, bottom: 340 },
];

describe("sectionTargetAt", () => {
  it.each([
    ["above the first", -5, "C", "A"],
    ["upper half of the first", 30, "C", "A"],
    ["lower half of the first", 70, "C", "B"],
    ["lower half of the last candidate", 300, "A", null],
    ["below the last", 400, "A", null],
    ["the dragged block is no candidate", 70, "B", "C"],
    ["in a gap keeps the previous line", 110, "C", undefined],
  ] as const)("%s", (_label, y, dragged, before) => {
    const target = sectionTargetAt(y, blocks, dragged);
    expect(target === null ? undefined : target.kind === "section" ? target.beforeSectionId : "wrong").toBe(before);
  });

  it("has no target when the dragged block is the only one", () => {
    expect(sectionTargetAt(10, [blocks[0]], "A")).toBeNull();
  });
});

// Rows 40 px high: section A has a (0-40) and b (40-80); section B has c (120-160); section D (a draft) has none.
const rows: RowBox[] = [
  { sectionId: "A", songId: "a", top: 0, bottom: 40 },
  { sectionId: "A", songId: "b", top: 40, bottom: 80 },
  { sectionId: "B", songId: "c", top: 120, bottom: 160 },
];

describe("songTargetAt", () => {
  it.each([
    ["upper half of a row", 10, ["A", "c"], "A", "a"],
    ["lower half before the next row of the section", 30, ["B", "c"], "A", "b"],
    ["lower half of a section's last row is its end", 70, ["B", "c"], "A", null],
    ["the gap under a section points before the next section's row", 100, ["A", "a"], "B", "c"],
    ["below every row is the end of the last section with rows", 500, ["A", "a"], "B", null],
    ["the dragged row is skipped", 50, ["A", "b"], "B", "c"],
  ] as const)("%s", (_label, y, [sectionId, songId], toSection, before) => {
    expect(songTargetAt(y, rows, { sectionId, songId })).toEqual({
      kind: "song",
      sectionId: toSection,
      beforeSongId: before,
    });
  });

  it("gives nothing when the dragged row is the only row", () => {
    expect(songTargetAt(10, [rows[0]], { sectionId: "A", songId: "a" })).toBeNull();
  });
});

describe("sameTarget", () => {
  it.each([
    [{ kind: "song", sectionId: "A", beforeSongId: null }, { kind: "song", sectionId: "A", beforeSongId: null }, true],
    [{ kind: "song", sectionId: "A", beforeSongId: "a" }, { kind: "song", sectionId: "B", beforeSongId: "a" }, false],
    [{ kind: "section", beforeSectionId: null }, { kind: "section", beforeSectionId: null }, true],
    [{ kind: "section", beforeSectionId: null }, { kind: "song", sectionId: "A", beforeSongId: null }, false],
  ] as const)("%j %j", (a, b, same) => expect(sameTarget(a, b)).toBe(same));
});

const row = (
  section_id: string,
  song_id: string,
  position: number,
  extra: Partial<PlaylistSong> = {},
): PlaylistSong => ({
  playlist_id: "p",
  section_id,
  song_id,
  position,
  group_id: null,
  section_label: null,
  ...extra,
});
const ministries = [
  { id: "g1", name: "Louvor", color_index: 0 },
  { id: "g2", name: "Coral", color_index: 1 },
];

describe("songDropPosition", () => {
  // A: x@1 y@2 z@3; B: w@4
  const sections = groupIntoSections(
    [row("A", "x", 1), row("A", "y", 2), row("A", "z", 3), row("B", "w", 4)],
    ministries,
  );
  it.each([
    ["just below itself (before the next row) moves nothing", ["A", "x"], ["A", "y"], null],
    ["before itself at the end of its section moves nothing", ["A", "z"], ["A", null], null],
    ["to the top of its section", ["A", "z"], ["A", "x"], 1],
    ["to the end of another section", ["A", "x"], ["B", null], 4],
    ["into a section without other rows goes to the end", ["B", "w"], ["C", null], 4],
    ["an unknown target row", ["A", "x"], ["B", "nope"], null],
  ] as const)("%s", (_label, [fromSection, songId], [toSection, before], position) => {
    expect(
      songDropPosition(sections, { sectionId: fromSection, songId }, { sectionId: toSection, beforeSongId: before }),
    ).toBe(position);
  });

  it("never shows a view where a song moved into a section that already holds it stands twice", () => {
    const doubled = groupIntoSections([row("A", "x", 1), row("B", "x", 2)], ministries);
    const view = moveSongInSections(
      doubled,
      ministries,
      { sectionId: "A", songId: "x" },
      { sectionId: "B", beforeSongId: null },
    );
    expect(view && hasDoubledRow(view)).toBe(true);
    expect(hasDoubledRow(doubled)).toBe(false);
  });
});

describe("sectionDrop", () => {
  const build = (list: PlaylistSong[]) => groupIntoSections(list, ministries);
  it.each([
    [
      "next to a section of the same ministry offers a merge (the one before first)",
      [
        row("L1", "a", 1, { group_id: "g1" }),
        row("C", "b", 2, { group_id: "g2" }),
        row("L2", "c", 3, { group_id: "g1" }),
      ],
      "L2",
      "C",
      { kind: "merge", target: "L1", targetIndex: 2 },
    ],
    [
      "a merge with a song already in the target is still offered (the backend drops the double)",
      [row("L1", "a", 1, { group_id: "g1" }), row("L2", "a", 2, { group_id: "g1" })],
      "L2",
      "L1",
      { kind: "merge", target: "L1", targetIndex: 1 },
    ],
    [
      "two sections without a ministry never merge",
      [row("O1", "a", 1), row("O2", "b", 2)],
      "O2",
      "O1",
      { kind: "move", index: 0 },
    ],
    [
      "free labels merge only when equal, letter case included",
      [row("S1", "a", 1, { section_label: "Solo" }), row("S2", "b", 2, { section_label: "solo" })],
      "S2",
      "S1",
      { kind: "move", index: 0 },
    ],
    [
      "equal free labels merge",
      [row("S1", "a", 1, { section_label: "Solo" }), row("S2", "b", 2, { section_label: "Solo" })],
      "S2",
      null,
      { kind: "merge", target: "S1", targetIndex: 2 },
    ],
    [
      "after the last section",
      [row("A", "a", 1), row("B", "b", 2, { group_id: "g1" })],
      "A",
      null,
      { kind: "move", index: 1 },
    ],
    ["before a draft does nothing", [row("A", "a", 1), row("B", "b", 2)], "A", "draft", null],
  ] as const)("%s", (_label, list, dragged, before, expected) => {
    const result = sectionDrop(build([...list]), dragged, before);
    const shown =
      result &&
      (result.kind === "merge"
        ? { kind: "merge", target: result.target.sectionId, targetIndex: result.targetIndex }
        : result);
    expect(shown).toEqual(expected);
  });
});
