import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Song } from "../../core";

const SONGS = 2000;
const STRIDE = 86;
const LIST_TOP = 200;

vi.mock("../../media", () => ({ backfillSongDuration: async () => null }));
vi.mock("../components/LibraryBackupBanner", () => ({ LibraryBackupBanner: () => null }));
vi.mock("../cloudServices", () => ({
  useCloudStatus: () => "disconnected",
  cloudServices: { runInitialBackup: null },
}));
// A card stands for itself: what is measured here is which cards the list mounts.
vi.mock("../components/SongCard", () => ({
  SongCard: ({ song }: { song: Song }) => <div data-song-id={song.id}>{song.title}</div>,
}));
vi.mock("../queries", () => ({
  loadLibrary: async () => ({
    songs: Array.from({ length: SONGS }, (_, i) => ({
      id: `s${i}`,
      title: `Hino ${i} ${i % 7 === 0 ? "Aleluia" : "Santo"}`,
      artist: "Coral",
      duration_seconds: 200,
      song_type: "normal",
      backup_status: "uploaded",
      created_at: "2026-01-01T00:00:00Z",
    })),
    ministries: [],
    songGroups: new Map(),
  }),
}));

const { LibraryPage } = await import("./LibraryPage");

const cards = () =>
  [...document.querySelectorAll("[data-library-list] [data-song-id]")].map((c) => c.getAttribute("data-song-id")!);
const list = () => document.querySelector<HTMLElement>("[data-library-list]")!;

describe("the library's list of 2,000 songs", () => {
  let pane: HTMLElement;
  beforeEach(async () => {
    // The page scrolls in the layout's pane, 800 px tall; the list starts 200 px down its content.
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const top = this.dataset.libraryList !== undefined ? LIST_TOP - pane.scrollTop : 0;
      return { top, bottom: top, left: 0, right: 0, width: 0, height: 0, x: 0, y: top, toJSON: () => ({}) } as DOMRect;
    });
    const view = render(
      <MemoryRouter>
        <div data-pane="" style={{ overflowY: "auto" }}>
          <LibraryPage />
        </div>
      </MemoryRouter>,
    );
    pane = view.container.querySelector("[data-pane]")!;
    Object.defineProperty(pane, "clientHeight", { value: 800 });
    await screen.findAllByText(/^Hino 0 /);
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  it("mounts only the cards near sight, in a list as tall as all of them", () => {
    expect(list().style.height).toBe(`${SONGS * STRIDE - 8}px`);
    expect(cards().length).toBeGreaterThan(800 / STRIDE);
    expect(cards().length).toBeLessThan(60);
    expect(cards()[0]).toBe("s0");
  });

  it("scrolling far down mounts the cards there, in their places, and lets the first ones go", async () => {
    act(() => {
      pane.scrollTop = LIST_TOP + 1000 * STRIDE;
      fireEvent.scroll(pane);
    });
    // The list follows the pane from an effect of its first drawing with the songs, which a busy
    // machine can run after the scroll: then the effect's own first look finds the new place.
    await waitFor(() => expect(cards()).toContain("s1000"));
    const shown = cards();
    expect(shown).toContain("s1000");
    expect(shown).toContain("s1009");
    expect(shown).not.toContain("s0");
    expect(shown.length).toBeLessThan(60);
    const first = Number(shown[0].slice(1));
    expect((list().firstElementChild as HTMLElement).style.top).toBe(`${first * STRIDE}px`);
  });

  it("the search narrows all 2,000 songs, not only the mounted ones", async () => {
    act(() => {
      pane.scrollTop = LIST_TOP + 1500 * STRIDE;
      fireEvent.scroll(pane);
    });
    await waitFor(() => expect(cards()).toContain("s1500"));
    fireEvent.change(screen.getByPlaceholderText("Buscar nas suas músicas…"), { target: { value: "Hino 1995" } });
    expect(list().dataset.count).toBe("1");
    act(() => {
      pane.scrollTop = 0;
      fireEvent.scroll(pane);
    });
    await waitFor(() => expect(cards()).toEqual(["s1995"]));
  });
});
