import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { SongRow } from "../playService";
import { SectionHeader, type PageSection } from "./SectionBlock";

const section = (songs: number): PageSection => ({
  sectionId: "s1",
  type: "group",
  label: "Coral",
  groupId: null,
  color: null,
  songs: Array.from({ length: songs }, (_, i) => ({ song_id: `song-${i}`, position: i }) as unknown as SongRow),
  minPosition: 0,
  isDraft: false,
});

const header = (songs: number) => (
  <SectionHeader
    section={section(songs)}
    onStartDragSection={() => {}}
    onEndDrag={() => {}}
    onRename={() => {}}
    onDelete={() => {}}
    canManagePlaylists={false}
  />
);

describe("SectionHeader", () => {
  it("shows a changed song count in a new node, which the web view paints, not in the old one", () => {
    const { container, rerender } = render(header(2));
    const before = container.querySelector("[data-section-count]");
    expect(before?.textContent).toBe("2");
    rerender(header(1));
    const after = container.querySelector("[data-section-count]");
    expect(after?.textContent).toBe("1");
    expect(after).not.toBe(before);
    expect(before?.isConnected).toBe(false);
  });
});
