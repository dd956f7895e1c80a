import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Playlist, Song } from "../core";
import type { SongRow } from "./playService";
import type { Section } from "./sections";

const files = new Set<string>();
const played: string[] = [];
const reports: string[] = [];
const events: string[] = [];

const unreadable = new Set<string>();
vi.mock("../media", () => ({
  isDownloaded: async (id: string) => files.has(id),
  getSongFilename: async (id: string) => {
    if (unreadable.has(id)) throw new Error("folder gone");
    return `/songs/${id}.m4a`;
  },
}));
vi.mock("../core", async (original) => ({
  ...(await original<typeof import("../core")>()),
  reportError: (error: Error, context: { step?: string }) => reports.push(`${context.step}:${error.message}`),
  trackEvent: (type: string) => events.push(type),
}));
// The engine itself is replaced: the player's door is also reached through the shell's sidebar.
vi.mock("../player/engine/audioEngine", async (original) => ({
  ...(await original<typeof import("../player/engine/audioEngine")>()),
  playSongFile: (path: string) => played.push(path),
}));

const { usePlayerStore } = await import("../player");
const { handOverReload, playSection, playWholeService } = await import("./playService");
const { groupIntoSections } = await import("./sections");

const service: Playlist = {
  id: "svc",
  org_id: "o",
  name: "Culto",
  scheduled_at: null,
  scheduled_end: null,
  created_at: "",
  updated_at: "",
};
const song = (id: string) => ({ id, title: id, duration_seconds: 200 }) as Song;
const row = (section_id: string, id: string, position: number) => ({
  playlist_id: "svc",
  section_id,
  song_id: id,
  position,
  group_id: null,
  section_label: null,
  song: song(id),
});
const entries = () => usePlayerStore.getState().playlistSongs.map((entry) => `${entry.section_id}/${entry.id}`);

beforeEach(() => {
  files.clear();
  unreadable.clear();
  played.length = 0;
  reports.length = 0;
  events.length = 0;
  usePlayerStore.setState({
    currentSong: null,
    currentPlaylist: null,
    playlistSongs: [],
    playlistPosition: null,
    autoplay: false,
  });
});

describe("playWholeService", () => {
  it("queues the downloaded songs in position order and starts the first, whatever is marked played", async () => {
    files.add("A").add("C");
    const sections = groupIntoSections([row("s2", "C", 3), row("s1", "A", 1), row("s1", "B", 2)], []);
    await playWholeService(service, sections);
    expect(events).toEqual(["culto_started"]);
    expect(played).toEqual(["/songs/A.m4a"]);
    expect(entries()).toEqual(["s1/A", "s2/C"]);
    expect(usePlayerStore.getState()).toMatchObject({ autoplay: true, playlistPosition: 0 });
  });

  it("plays nothing without a downloaded song and says why in a report", async () => {
    await playWholeService(service, groupIntoSections([row("s1", "B", 1)], []));
    expect(events).toEqual(["culto_started"]);
    expect(played).toEqual([]);
    expect(reports).toEqual(["play-no-downloaded:Nenhuma música baixada nesta seleção"]);
  });
});

describe("a failure while starting the songs", () => {
  it.each([
    ["Tocar tudo", (sections: Section<SongRow>[]) => playWholeService(service, sections)],
    ["a section's Tocar", (sections: Section<SongRow>[]) => playSection(service, sections[0])],
  ])("is reported as play-songs when asked by %s", async (_, play) => {
    files.add("a");
    unreadable.add("a");
    await play(groupIntoSections([row("s1", "a", 1)], []));
    expect(reports).toEqual(["play-songs:folder gone"]);
    expect(played).toEqual([]);
  });
});

describe("handOverReload", () => {
  it("keeps only downloaded entries and the playing entry by its section when a song stands twice", async () => {
    files.add("X").add("Y");
    // X stands in s1 and s2; the second X (in s2) plays.
    usePlayerStore.getState().play(
      { ...song("X"), section_id: "s2" },
      {
        playlist: service,
        songs: [
          { ...song("X"), section_id: "s1" },
          { ...song("X"), section_id: "s2" },
        ],
        position: 1,
      },
    );
    // After a move Y stands first, and a new song M without a file was added between.
    await handOverReload(service, [row("s1", "Y", 1), row("s1", "X", 2), row("s1", "M", 3), row("s2", "X", 4)]);
    expect(entries()).toEqual(["s1/Y", "s1/X", "s2/X"]);
    expect(usePlayerStore.getState().playlistPosition).toBe(2);
  });

  it("leaves the queue of another service alone", async () => {
    files.add("X");
    usePlayerStore
      .getState()
      .play(song("X"), { playlist: { ...service, id: "other" }, songs: [song("X")], position: 0 });
    await handOverReload(service, [row("s1", "X", 1)]);
    expect(usePlayerStore.getState().playlistSongs).toHaveLength(1);
    expect(usePlayerStore.getState().playlistSongs[0].section_id).toBeUndefined();
  });
});
