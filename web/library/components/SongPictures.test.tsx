// A song picture that cannot be loaded (offline, or removed from the video site) gives way to the
// music icon, in the card and in the dialogs' large picture.
import { cleanup, fireEvent, render } from "@testing-library/react";
import { MemoryRouter } from "react-router-dom";
import { afterEach, describe, expect, it } from "vitest";
import type { Song } from "../../core";
import { SongPicture } from "../forms/songForm";
import { SongCard } from "./SongCard";

const song: Song = {
  id: "s1",
  org_id: "o",
  youtube_url: "https://youtu.be/abcdefghijk",
  title: "Aleluia",
  artist: "Coral",
  thumbnail_url: "https://i.ytimg.com/vi/abcdefghijk/mqdefault.jpg",
  duration_seconds: 200,
  song_type: "normal",
  cloud_file_id: null,
  cloud_file_size: null,
  cloud_file_hash: null,
  source: "youtube",
  original_format: null,
  backup_status: "uploaded",
  created_at: "2026-01-01T00:00:00.000Z",
  updated_at: "",
};

afterEach(cleanup);

describe("song pictures that fail to load", () => {
  it.each([
    [
      "the card's thumbnail",
      () => (
        <MemoryRouter>
          <SongCard song={song} />
        </MemoryRouter>
      ),
    ],
    ["the dialogs' picture", () => <SongPicture src={song.thumbnail_url} />],
  ])("%s shows the music icon instead", (_, tree) => {
    const { container } = render(tree());
    const img = container.querySelector("img");
    expect(img?.getAttribute("src")).toBe(song.thumbnail_url);
    fireEvent.error(img!);
    expect(container.querySelector("img")).toBeNull();
    expect(container.querySelector("svg.lucide-music")).not.toBeNull();
  });

  it("a new picture address is tried again", () => {
    const { container, rerender } = render(<SongPicture src="https://i.ytimg.com/vi/a/mqdefault.jpg" />);
    fireEvent.error(container.querySelector("img")!);
    rerender(<SongPicture src="https://i.ytimg.com/vi/b/mqdefault.jpg" />);
    expect(container.querySelector("img")?.getAttribute("src")).toBe("https://i.ytimg.com/vi/b/mqdefault.jpg");
  });
});
