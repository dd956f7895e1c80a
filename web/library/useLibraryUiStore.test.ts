import { beforeEach, describe, expect, it } from "vitest";
import { bumpMirrorRevision, type Song } from "../core";
import { useLibraryUiStore } from "./useLibraryUiStore";

const song = { id: "s1", title: "Grande é o Senhor" } as Song;
const initial = useLibraryUiStore.getState();

describe("useLibraryUiStore", () => {
  beforeEach(() => useLibraryUiStore.setState(initial, true));

  it("opens the add dialog from the library with a null context, and replaces only the context when reopened", () => {
    const { openAddSong } = useLibraryUiStore.getState();
    openAddSong();
    expect(useLibraryUiStore.getState()).toMatchObject({ showAddSong: true, addSongContext: null });
    const context = { playlistId: "p1", sectionId: "sec", groupId: null, sectionLabel: "Ofertório" };
    openAddSong(context);
    expect(useLibraryUiStore.getState()).toMatchObject({ showAddSong: true, addSongContext: context });
    useLibraryUiStore.getState().closeAddSong();
    expect(useLibraryUiStore.getState()).toMatchObject({ showAddSong: false, addSongContext: null });
  });

  it("closing the edit dialog forgets the song and its ministries", () => {
    useLibraryUiStore.getState().openEditSong(song, ["g1", "g2"]);
    expect(useLibraryUiStore.getState()).toMatchObject({ songToEdit: song, songToEditGroups: ["g1", "g2"] });
    useLibraryUiStore.getState().closeEditSong();
    expect(useLibraryUiStore.getState()).toMatchObject({ songToEdit: null, songToEditGroups: [] });
  });

  it("raises the seed by one per bump and wakes a watcher for each", () => {
    const seen: number[] = [];
    const stop = useLibraryUiStore.subscribe((state) => seen.push(state.librarySeed));
    useLibraryUiStore.getState().bumpLibrary();
    useLibraryUiStore.getState().bumpLibrary();
    stop();
    expect(seen).toEqual([1, 2]);
  });

  it("follows the mirror's revision, so a synchronisation pass reloads the library too", () => {
    const before = useLibraryUiStore.getState().librarySeed;
    bumpMirrorRevision();
    expect(useLibraryUiStore.getState().librarySeed).toBe(before + 1);
  });
});
