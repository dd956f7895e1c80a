// How the flat rows of a service become ordered sections, the optimistic views of a drag and
// drop, and the colour palettes of ministries and services. Pure functions over values.
import type { PlaylistSong } from "../core";

export interface PaletteEntry {
  name: string;
  bg: string;
  icon: string;
}

export const GROUP_PALETTE: readonly PaletteEntry[] = [
  { name: "blue", bg: "linear-gradient(135deg,#1e3a8a,#2563eb)", icon: "#93c5fd" },
  { name: "green", bg: "linear-gradient(135deg,#14532d,#16a34a)", icon: "#86efac" },
  { name: "violet", bg: "linear-gradient(135deg,#4c1d95,#7c3aed)", icon: "#c4b5fd" },
  { name: "orange", bg: "linear-gradient(135deg,#7c2d12,#ea580c)", icon: "#fed7aa" },
  { name: "pink", bg: "linear-gradient(135deg,#831843,#db2777)", icon: "#fbcfe8" },
  { name: "cyan", bg: "linear-gradient(135deg,#164e63,#0891b2)", icon: "#a5f3fc" },
];

/** Border of the chosen swatch in the ministry colour picker, by the same index. */
export const GROUP_RING_COLORS: readonly string[] = ["#2563eb", "#16a34a", "#7c3aed", "#ea580c", "#db2777", "#0891b2"];

export const SERVICE_PALETTE: readonly PaletteEntry[] = [0, 2, 5, 1, 3, 4].map((index) => GROUP_PALETTE[index]);

export function groupColor(colorIndex: number): PaletteEntry {
  return GROUP_PALETTE[colorIndex % GROUP_PALETTE.length] ?? GROUP_PALETTE[0];
}

export function serviceColor(serviceId: string): PaletteEntry {
  let sum = 0;
  for (let i = 0; i < serviceId.length; i++) sum += serviceId.charCodeAt(i);
  return SERVICE_PALETTE[sum % SERVICE_PALETTE.length];
}

export type SectionType = "group" | "avulso" | "others";

export interface SectionMinistry {
  id: string;
  name: string;
  color_index: number;
}

export interface Section<Row extends PlaylistSong = PlaylistSong> {
  sectionId: string;
  type: SectionType;
  label: string;
  color: PaletteEntry | null;
  groupId: string | null;
  songs: Row[];
  minPosition: number;
}

export function groupIntoSections<Row extends PlaylistSong>(
  rows: readonly Row[],
  ministries: readonly SectionMinistry[],
): Section<Row>[] {
  const byId = new Map(ministries.map((ministry) => [ministry.id, ministry]));
  const sections = new Map<string, Section<Row>>();
  for (const row of rows) {
    let section = sections.get(row.section_id);
    if (!section) {
      const ministry = row.group_id ? byId.get(row.group_id) : undefined;
      const base = { sectionId: row.section_id, groupId: row.group_id, songs: [] as Row[], minPosition: row.position };
      if (ministry) section = { ...base, type: "group", label: ministry.name, color: groupColor(ministry.color_index) };
      else if (row.section_label) section = { ...base, type: "avulso", label: row.section_label, color: null };
      else section = { ...base, type: "others", label: "Outras", color: null };
      sections.set(row.section_id, section);
    }
    section.songs.push(row);
    if (row.position < section.minPosition) section.minPosition = row.position;
  }
  // Array sorts are stable: equal keys keep the order in which they were met.
  const list = [...sections.values()];
  for (const section of list) section.songs.sort((a, b) => a.position - b.position);
  return list.sort((a, b) => a.minPosition - b.minPosition);
}

export interface SongDrag {
  sectionId: string;
  songId: string;
}

export interface SongDropTarget {
  sectionId: string;
  beforeSongId: string | null;
}

/**
 * Where a dropped song goes among the other rows in position order: before the target's row, or
 * after the last row of the target's section (the end of the list for a section without rows);
 * null when the target's row is not among them.
 */
export function songDropIndex(others: readonly PlaylistSong[], target: SongDropTarget): number | null {
  if (target.beforeSongId !== null) {
    const at = others.findIndex((row) => row.section_id === target.sectionId && row.song_id === target.beforeSongId);
    return at < 0 ? null : at;
  }
  let last = -1;
  others.forEach((row, index) => {
    if (row.section_id === target.sectionId) last = index;
  });
  return last < 0 ? others.length : last + 1;
}

export function moveSongInSections<Row extends PlaylistSong>(
  sections: readonly Section<Row>[],
  ministries: readonly SectionMinistry[],
  drag: SongDrag,
  target: SongDropTarget,
): Section<Row>[] | null {
  const rows = sections.flatMap((section) => section.songs).sort((a, b) => a.position - b.position);
  const from = rows.findIndex((row) => row.section_id === drag.sectionId && row.song_id === drag.songId);
  if (from < 0) return null;
  const [moved] = rows.splice(from, 1);
  // A row that joins a section with other rows takes that section's ministry and label, as the
  // backend does, so a song dropped at the top never shows its old section's name for a moment.
  const joined =
    target.sectionId === moved.section_id ? undefined : rows.find((row) => row.section_id === target.sectionId);
  const copy: Row = joined
    ? { ...moved, section_id: target.sectionId, group_id: joined.group_id, section_label: joined.section_label }
    : { ...moved, section_id: target.sectionId };
  const at = songDropIndex(rows, target);
  if (at === null) return null;
  rows.splice(at, 0, copy);
  return groupIntoSections(
    rows.map((row, index) => ({ ...row, position: index + 1 })),
    ministries,
  );
}

export function moveSection<S extends { sectionId: string }>(
  sections: readonly S[],
  sectionId: string,
  newIndex: number,
): S[] | null {
  const index = sections.findIndex((section) => section.sectionId === sectionId);
  if (index < 0 || newIndex < 0 || newIndex > sections.length - 1) return null;
  const list = [...sections];
  const [section] = list.splice(index, 1);
  list.splice(newIndex, 0, section);
  return list;
}
