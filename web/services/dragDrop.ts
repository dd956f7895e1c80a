// Drag and drop in a service without the platform's drag and drop: which target the pointer's
// height points at (from the rectangles of the blocks and rows on screen), and what a drop does.
import type { PlaylistSong } from "../core";
import { songDropIndex, type Section } from "./sections";

export type DragItem = { kind: "song"; sectionId: string; songId: string } | { kind: "section"; sectionId: string };

export type DropTarget =
  | { kind: "song"; sectionId: string; beforeSongId: string | null }
  | { kind: "section"; beforeSectionId: string | null };

export interface SectionBox {
  sectionId: string;
  top: number;
  bottom: number;
}

export interface RowBox extends SectionBox {
  songId: string;
}

/** The section target at height y among the other sections' blocks in display order; null keeps the previous one. */
export function sectionTargetAt(y: number, blocks: readonly SectionBox[], draggedId: string): DropTarget | null {
  const candidates = blocks.filter((block) => block.sectionId !== draggedId);
  if (candidates.length === 0) return null;
  if (y < candidates[0].top) return { kind: "section", beforeSectionId: candidates[0].sectionId };
  if (y > candidates[candidates.length - 1].bottom) return { kind: "section", beforeSectionId: null };
  for (let i = 0; i < candidates.length; i++) {
    const block = candidates[i];
    if (y < block.top || y > block.bottom) continue;
    if (y < block.top + (block.bottom - block.top) / 2) return { kind: "section", beforeSectionId: block.sectionId };
    return { kind: "section", beforeSectionId: candidates[i + 1]?.sectionId ?? null };
  }
  return null; // in a gap between two blocks
}

/** The song target at height y among the rows on screen (display order), the dragged row left out. */
export function songTargetAt(
  y: number,
  rows: readonly RowBox[],
  drag: { sectionId: string; songId: string },
): DropTarget | null {
  const candidates = rows.filter((row) => !(row.sectionId === drag.sectionId && row.songId === drag.songId));
  if (candidates.length === 0) return null;
  for (let i = 0; i < candidates.length; i++) {
    const row = candidates[i];
    if (y < row.top) return { kind: "song", sectionId: row.sectionId, beforeSongId: row.songId };
    if (y <= row.bottom) {
      if (y < row.top + (row.bottom - row.top) / 2)
        return { kind: "song", sectionId: row.sectionId, beforeSongId: row.songId };
      const next = candidates[i + 1];
      if (next && next.sectionId === row.sectionId)
        return { kind: "song", sectionId: row.sectionId, beforeSongId: next.songId };
      return { kind: "song", sectionId: row.sectionId, beforeSongId: null };
    }
  }
  return { kind: "song", sectionId: candidates[candidates.length - 1].sectionId, beforeSongId: null };
}

export function sameTarget(a: DropTarget | null, b: DropTarget | null): boolean {
  if (!a || !b) return a === b;
  if (a.kind === "song" && b.kind === "song") return a.sectionId === b.sectionId && a.beforeSongId === b.beforeSongId;
  if (a.kind === "section" && b.kind === "section") return a.beforeSectionId === b.beforeSectionId;
  return false;
}

/** The 1-based position a dropped song is sent to, counted without it; null when nothing moves. */
export function songDropPosition(
  sections: readonly Section[],
  drag: { sectionId: string; songId: string },
  target: { sectionId: string; beforeSongId: string | null },
): number | null {
  const rows: PlaylistSong[] = sections.flatMap((section) => section.songs).sort((a, b) => a.position - b.position);
  const from = rows.findIndex((row) => row.section_id === drag.sectionId && row.song_id === drag.songId);
  if (from < 0) return null;
  const others = rows.filter((_, index) => index !== from);
  const at = songDropIndex(others, target);
  if (at === null) return null;
  if (target.sectionId === drag.sectionId && at === from) return null;
  return at + 1;
}

/** Whether any two rows share a section and a song: such a view is never shown, even for a moment. */
export function hasDoubledRow(sections: readonly Section[]): boolean {
  const keys = new Set<string>();
  for (const section of sections)
    for (const row of section.songs) {
      const key = `${row.section_id}\u0000${row.song_id}`;
      if (keys.has(key)) return true;
      keys.add(key);
    }
  return false;
}

export type SectionDrop<S extends Section = Section> =
  { kind: "move"; index: number } | { kind: "merge"; target: S; targetIndex: number };

/** What dropping a loaded section before another (null: after the last) does; null when nothing. */
export function sectionDrop<S extends Section>(
  sections: readonly S[],
  draggedId: string,
  beforeSectionId: string | null,
): SectionDrop<S> | null {
  const dragged = sections.find((section) => section.sectionId === draggedId);
  if (!dragged) return null;
  const others = sections.filter((section) => section.sectionId !== draggedId);
  const index =
    beforeSectionId === null ? others.length : others.findIndex((section) => section.sectionId === beforeSectionId);
  if (index < 0) return null;
  const matches = (other: S | undefined) =>
    !!other &&
    ((other.groupId !== null && other.groupId === dragged.groupId) ||
      (other.type === "avulso" && dragged.type === "avulso" && other.label === dragged.label));
  const before = index > 0 ? others[index - 1] : undefined;
  const at = index < others.length ? others[index] : undefined;
  const target = matches(before) ? before : matches(at) ? at : undefined;
  if (target) return { kind: "merge", target, targetIndex: index + 1 };
  return { kind: "move", index };
}
