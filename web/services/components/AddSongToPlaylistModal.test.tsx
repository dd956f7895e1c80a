import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setCurrentOrgId } from "../../core";
import * as data from "../data";
import type { SongWithGroups } from "../data";
import { AddSongToPlaylistModal } from "./AddSongToPlaylistModal";

const song = (id: string, title: string) => ({ id, title, artist: "X", group_ids: [] }) as unknown as SongWithGroups;

type Answer = Awaited<ReturnType<typeof data.loadSongsForPicker>>;
let pending: ((answer: Answer) => void)[] = [];

beforeEach(() => {
  setCurrentOrgId("o1");
  pending = [];
  vi.spyOn(data, "loadSongsForPicker").mockImplementation(
    () => new Promise<Answer>((resolve) => pending.push(resolve)),
  );
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  setCurrentOrgId(null);
});

function dialog(open: boolean, sectionId: string) {
  return (
    <AddSongToPlaylistModal
      open={open}
      onClose={() => {}}
      onAdded={() => {}}
      playlistId="p1"
      sectionId={sectionId}
      groupId={null}
      sectionLabel={null}
    />
  );
}

describe("add-song dialog of a service, opened again for another section", () => {
  it("shows none of the last section's songs or marks until its own read answers, and drops a late answer", async () => {
    const view = render(dialog(true, "s1"));
    await act(async () => pending[0]({ songs: [song("a", "Alfa")], inSection: new Set(["a"]) }));
    expect(screen.getByText("Na seção")).toBeTruthy();

    view.rerender(dialog(false, "s1"));
    view.rerender(dialog(true, "s2"));
    expect(screen.queryByText("Na seção")).toBeNull();
    expect(screen.queryByText("Alfa")).toBeNull();

    // Opened once more for s3 while the s2 read still runs: the s2 answer must not show.
    view.rerender(dialog(false, "s2"));
    view.rerender(dialog(true, "s3"));
    await act(async () => pending[1]({ songs: [song("b", "Beta")], inSection: new Set(["b"]) }));
    expect(screen.queryByText("Beta")).toBeNull();
    await act(async () => pending[2]({ songs: [song("c", "Gama")], inSection: new Set() }));
    expect(screen.getByText("Gama")).toBeTruthy();
    expect(screen.queryByText("Na seção")).toBeNull();
  });
});
