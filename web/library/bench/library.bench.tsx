// Run with: npx vitest bench --run library/bench
// The library page's list of 2,000 songs drawn, and one keystroke of its text filter, each next
// to a plain reference (bare rows; a bare title match) so the ratio shows our own cost.
import type { ReactNode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { MemoryRouter } from "react-router-dom";
import { bench, describe } from "vitest";
import type { Song } from "../../core";
import { SongCard } from "../components/SongCard";
import { applyLibraryFilters, DEFAULT_LIBRARY_FILTERS, matchesSearch } from "../filters";

const SONGS: Song[] = Array.from({ length: 2000 }, (_, i) => ({
  id: `song-${i}`,
  org_id: "org",
  youtube_url: `https://example.test/watch?v=${i}`,
  title: `Hino número ${i} ${i % 7 === 0 ? "Aleluia" : "Santo"}`,
  artist: `Coral ${i % 40}`,
  thumbnail_url: null,
  duration_seconds: 120 + (i % 300),
  song_type: (["normal", "playback", "vs", "fundo", "instrumental"] as const)[i % 5],
  cloud_file_id: null,
  cloud_file_size: null,
  cloud_file_hash: null,
  source: "youtube",
  original_format: null,
  backup_status: i % 3 === 0 ? "failed" : "uploaded",
  created_at: new Date(Date.UTC(2026, 0, 1) + i * 60_000).toISOString(),
  updated_at: "",
}));
/** Mounts the tree into a detached container and takes it down again. */
function draw(tree: ReactNode): void {
  const root = createRoot(document.createElement("div"));
  flushSync(() => root.render(tree));
  root.unmount();
}

// Drawing the whole list takes seconds under the test DOM: a few runs are enough for the ratio.
const DRAW_RUNS = { iterations: 3, time: 0, warmupIterations: 1, warmupTime: 0 };
const GROUPS = new Map(SONGS.map((s, i) => [s.id, [`g${i % 4}`]]));

describe("library page, 2,000 songs", () => {
  bench(
    "draw the list of cards (ours)",
    () => {
      draw(
        <MemoryRouter>
          {SONGS.map((song) => (
            <SongCard key={song.id} song={song} />
          ))}
        </MemoryRouter>,
      );
    },
    DRAW_RUNS,
  );
  bench(
    "draw 2,000 bare rows (reference)",
    () => {
      draw(
        <div>
          {SONGS.map((song) => (
            <div key={song.id}>
              <span>{song.title}</span>
              <span>{song.artist}</span>
            </div>
          ))}
        </div>,
      );
    },
    DRAW_RUNS,
  );
});

describe("one keystroke of the text filter, 2,000 songs", () => {
  const filters = { ...DEFAULT_LIBRARY_FILTERS, duration: "medium" as const };
  bench("filters and search (ours)", () => {
    applyLibraryFilters(SONGS, GROUPS, filters).filter((song) => matchesSearch(song, "aleluia"));
  });
  bench("bare title match (reference)", () => {
    SONGS.filter((song) => song.title.toLowerCase().includes("aleluia"));
  });
});
