import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { SongRow } from "../playService";
import { SectionHeader, type PageSection } from "./SectionBlock";

const section = (songs: number, label = "Coral"): PageSection => ({
  sectionId: "s1",
  type: "group",
  label,
  groupId: null,
  color: null,
  songs: Array.from({ length: songs }, (_, i) => ({ song_id: `song-${i}`, position: i }) as unknown as SongRow),
  minPosition: 0,
  isDraft: false,
});

const header = (songs: number, label?: string) => (
  <SectionHeader
    section={section(songs, label)}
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

  it("shows a label renamed elsewhere in a new node too", () => {
    const { container, rerender } = render(header(1));
    const before = container.querySelector("[data-section-label]");
    rerender(header(1, "Coral Jovem"));
    const after = container.querySelector("[data-section-label]");
    expect(after?.textContent).toBe("Coral Jovem");
    expect(after).not.toBe(before);
  });
});
