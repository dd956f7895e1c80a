// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { PlaylistSong } from "../core/types";
import {
  groupColor,
  groupIntoSections,
  GROUP_PALETTE,
  moveSection,
  moveSongInSections,
  serviceColor,
} from "./sections";

const ministries = [
  { id: "g1", name: "Louvor", color_index: 1 },
  { id: "g2", name: "Coral", color_index: 8 },
];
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
const shape = (sections: ReturnType<typeof groupIntoSections>) =>
  sections.map((s) => `${s.sectionId}:${s.songs.map((r) => `${r.song_id}@${r.position}`).join(",")}`);

describe("groupIntoSections", () => {
  it("gives no sections for no rows", () => expect(groupIntoSections([], ministries)).toEqual([]));

  it("names sections by ministry, free label or Outras, and keeps a missing ministry's id", () => {
    const sections = groupIntoSections(
      [
        row("s1", "a", 1, { group_id: "g2" }),
        row("s2", "b", 2, { group_id: "gone" }),
        row("s3", "c", 3, { group_id: "gone", section_label: "Ofertório" }),
      ],
      ministries,
    );
    expect(sections.map(({ type, label, groupId }) => ({ type, label, groupId }))).toEqual([
      { type: "group", label: "Coral", groupId: "g2" },
      { type: "others", label: "Outras", groupId: "gone" },
      { type: "avulso", label: "Ofertório", groupId: "gone" },
    ]);
    expect(sections[0].color).toBe(GROUP_PALETTE[2]);
    expect(sections[1].color).toBeNull();
  });

  it("keeps two sections of one ministry apart and orders rows given out of order", () => {
    const sections = groupIntoSections(
      [
        row("late", "x", 9, { group_id: "g1" }),
        row("early", "y", 4, { group_id: "g1" }),
        row("late", "z", 2, { group_id: "g1" }),
        row("early", "w", 7),
      ],
      ministries,
    );
    expect(shape(sections)).toEqual(["late:z@2,x@9", "early:y@4,w@7"]);
    expect(sections.map((s) => s.minPosition)).toEqual([2, 4]);
  });
});

describe("moveSongInSections", () => {
  const base = groupIntoSections(
    [row("A", "a1", 3), row("A", "a2", 10), row("B", "b1", 20), row("C", "c1", 31)],
    ministries,
  );

  it.each([
    {
      name: "before a song of another section",
      drag: ["A", "a1"],
      target: ["B", "b1"],
      want: ["A:a2@1", "B:a1@2,b1@3", "C:c1@4"],
    },
    {
      name: "to the end of a section",
      drag: ["A", "a1"],
      target: ["B", null],
      want: ["A:a2@1", "B:b1@2,a1@3", "C:c1@4"],
    },
    {
      name: "the only row of a section away",
      drag: ["B", "b1"],
      target: ["A", "a1"],
      want: ["A:b1@1,a1@2,a2@3", "C:c1@4"],
    },
    {
      name: "to the end of a section with no other row",
      drag: ["C", "c1"],
      target: ["C", null],
      want: ["A:a1@1,a2@2", "B:b1@3", "C:c1@4"],
    },
    {
      name: "into a new section",
      drag: ["A", "a2"],
      target: ["N", null],
      want: ["A:a1@1", "B:b1@2", "C:c1@3", "N:a2@4"],
    },
  ])("$name renumbers positions 1..n", ({ drag, target, want }) => {
    const moved = moveSongInSections(
      base,
      ministries,
      { sectionId: drag[0]!, songId: drag[1]! },
      { sectionId: target[0]!, beforeSongId: target[1] },
    );
    expect(shape(moved!)).toEqual(want);
  });

  it("names the section after its own first row when a song of another ministry is dropped at its top", () => {
    const sections = groupIntoSections(
      [
        row("L", "a", 1, { group_id: "g1" }),
        row("L", "b", 2, { group_id: "g1" }),
        row("K", "e", 3, { group_id: "g2" }),
        row("F", "f", 4, { section_label: "Ofertório" }),
      ],
      ministries,
    );
    const top = moveSongInSections(
      sections,
      ministries,
      { sectionId: "K", songId: "e" },
      { sectionId: "L", beforeSongId: "a" },
    )!;
    expect(top.map(({ sectionId, type, label, groupId }) => ({ sectionId, type, label, groupId }))).toEqual([
      { sectionId: "L", type: "group", label: "Louvor", groupId: "g1" },
      { sectionId: "F", type: "avulso", label: "Ofertório", groupId: null },
    ]);
    expect(top[0].songs[0]).toMatchObject({ song_id: "e", group_id: "g1", section_label: null });
    const intoFree = moveSongInSections(
      sections,
      ministries,
      { sectionId: "L", songId: "a" },
      { sectionId: "F", beforeSongId: "f" },
    )!;
    expect(intoFree.map((section) => section.label)).toEqual(["Louvor", "Coral", "Ofertório"]);
    // Moved within its own section, or into a section of its own, a row keeps what it had.
    const alone = moveSongInSections(
      sections,
      ministries,
      { sectionId: "K", songId: "e" },
      { sectionId: "N", beforeSongId: null },
    )!;
    expect(alone.at(-1)).toMatchObject({ sectionId: "N", label: "Coral", groupId: "g2" });
  });

  it.each([
    {
      name: "an unknown dragged song",
      drag: { sectionId: "A", songId: "zz" },
      target: { sectionId: "B", beforeSongId: null },
    },
    {
      name: "a song before itself",
      drag: { sectionId: "A", songId: "a1" },
      target: { sectionId: "A", beforeSongId: "a1" },
    },
    {
      name: "before a song not in the target section",
      drag: { sectionId: "A", songId: "a1" },
      target: { sectionId: "B", beforeSongId: "c1" },
    },
  ])("gives null for $name", ({ drag, target }) =>
    expect(moveSongInSections(base, ministries, drag, target)).toBeNull(),
  );
});

describe("moveSection", () => {
  const sections = [{ sectionId: "a" }, { sectionId: "b" }, { sectionId: "c" }];
  it("moves a section to a new index and refuses indexes out of range", () => {
    expect(moveSection(sections, "a", 2)!.map((s) => s.sectionId)).toEqual(["b", "c", "a"]);
    expect(moveSection(sections, "b", 1)).toEqual(sections);
    expect(moveSection(sections, "b", 3)).toBeNull();
    expect(moveSection(sections, "b", -1)).toBeNull();
    expect(moveSection(sections, "x", 0)).toBeNull();
  });
});

describe("palettes", () => {
  it("wraps ministry colour indexes and gives blue where no index fits", () => {
    expect(groupColor(6)).toBe(GROUP_PALETTE[0]);
    expect(groupColor(-1)).toBe(GROUP_PALETTE[0]);
    expect(groupColor(4).name).toBe("pink");
  });
  it("gives one service the same colour from the sum of its code units", () => {
    expect(serviceColor("ab")).toBe(serviceColor("ba"));
    expect(serviceColor("a").name).toBe(["blue", "violet", "cyan", "green", "orange", "pink"][97 % 6]);
  });
});
