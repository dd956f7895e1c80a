// @vitest-environment node
import { beforeEach, describe, expect, it } from "vitest";
import { service, song } from "../testing/songs";
import { usePlayerStore } from "./usePlayerStore";

const initial = usePlayerStore.getState();
const store = () => usePlayerStore.getState();
const [a, b, c] = [song("a"), song("b"), song("c")];
const svc = service();

describe("usePlayerStore", () => {
  beforeEach(() => usePlayerStore.setState(initial, true));

  it("play with a service's queue takes it; play without one empties the queue so there is no next", () => {
    store().setPosition(42);
    store().play(b, { playlist: svc, songs: [a, b, c], position: 1 });
    expect(store()).toMatchObject({
      currentSong: b,
      currentPlaylist: svc,
      playlistPosition: 1,
      isPlaying: true,
      position: 0,
    });
    store().play(c);
    expect(store()).toMatchObject({ currentSong: c, currentPlaylist: null, playlistSongs: [], playlistPosition: null });
    expect(store().nextInPlaylist()).toBeUndefined();
    expect(store().currentSong).toBe(c);
  });

  // Each row: queue position before, action, what it returns, position after.
  it.each([
    ["next from the middle", 1, "nextInPlaylist", "c", 2],
    ["next at the last entry", 2, "nextInPlaylist", undefined, 2],
    ["previous from the middle", 1, "previousInPlaylist", "a", 0],
    ["previous at the first entry (no wrap backwards)", 0, "previousInPlaylist", undefined, 0],
    ["next from outside the queue, with a service", null, "nextInPlaylist", "a", 0],
    ["previous from outside the queue", null, "previousInPlaylist", undefined, null],
    ["wrap from the last entry", 2, "wrapToFirstInPlaylist", "a", 0],
  ] as const)("%s", (_name, from, action, returned, after) => {
    usePlayerStore.setState({
      currentSong: from === null ? song("x") : [a, b, c][from],
      currentPlaylist: svc,
      playlistSongs: [a, b, c],
      playlistPosition: from,
      position: 33,
    });
    const result = store()[action]();
    expect(result?.id).toBe(returned);
    expect(store().playlistPosition).toBe(after);
    if (returned) expect(store().currentSong?.id).toBe(returned);
    // Only the wrap starts the position again.
    expect(store().position).toBe(action === "wrapToFirstInPlaylist" ? 0 : 33);
  });

  it("wrap and next change nothing on an empty queue; next without a service changes nothing", () => {
    expect(store().wrapToFirstInPlaylist()).toBeUndefined();
    usePlayerStore.setState({ playlistSongs: [a], playlistPosition: null, currentPlaylist: null });
    expect(store().nextInPlaylist()).toBeUndefined();
    expect(store().playlistPosition).toBeNull();
  });

  it("setPlaylistSongs follows the current song into the new queue, or loses it when the queue lacks it", () => {
    store().play(b, { playlist: svc, songs: [a, b, c], position: 1 });
    store().setPlaylistSongs([c, a, b]);
    expect(store().playlistPosition).toBe(2);
    store().setPlaylistSongs([a, c]);
    expect(store()).toMatchObject({ playlistPosition: null, currentSong: b, currentPlaylist: svc });
    expect(store().nextInPlaylist()?.id).toBe("a");
  });

  it("a song standing in two sections keeps the place of the entry being played", () => {
    const early = song("a", { section_id: "abertura" });
    const late = song("a", { section_id: "final" });
    store().play(late, { playlist: svc, songs: [early, b, late], position: 2 });
    // The service reloads with a song added before the sections.
    store().setPlaylistSongs([c, early, b, late]);
    expect(store().playlistPosition).toBe(3);
    expect(store().nextInPlaylist()).toBeUndefined();
    // The entry's section went away: the song's other entry takes over.
    store().setPlaylistSongs([early, b]);
    expect(store().playlistPosition).toBe(0);
  });
});
