// A service of 100 entries in 8 sections: building the page's sections from the mirror's rows,
// and the new order on screen after a dropped song, each beside a bare sort or splice of the
// same rows as the reference (run: npx vitest bench services/bench).
import { bench, describe } from "vitest";
import type { PlaylistSong } from "../../core";
import { songDropPosition } from "../dragDrop";
import { groupIntoSections, moveSongInSections } from "../sections";

const ministries = Array.from({ length: 8 }, (_, i) => ({ id: `g${i}`, name: `Ministério ${i}`, color_index: i }));
const rows: PlaylistSong[] = Array.from({ length: 100 }, (_, i) => ({
  playlist_id: "p",
  section_id: `s${Math.floor(i / 12.5)}`,
  song_id: `song${i}`,
  position: 100 - i,
  group_id: `g${Math.floor(i / 12.5)}`,
  section_label: null,
}));
const sections = groupIntoSections(rows, ministries);
const drag = { sectionId: "s7", songId: "song99" };
const target = { sectionId: "s0", beforeSongId: "song5" };

describe("open a service of 100 entries in 8 sections", () => {
  bench("groupIntoSections", () => void groupIntoSections(rows, ministries));
  bench("reference: sort of the rows", () => void [...rows].sort((a, b) => a.position - b.position));
});

describe("drop a song: the new order", () => {
  bench("songDropPosition + moveSongInSections", () => {
    songDropPosition(sections, drag, target);
    moveSongInSections(sections, ministries, drag, target);
  });
  bench("reference: splice of the sorted rows", () => {
    const list = [...rows].sort((a, b) => a.position - b.position);
    const [moved] = list.splice(0, 1);
    list.splice(5, 0, moved);
  });
});
