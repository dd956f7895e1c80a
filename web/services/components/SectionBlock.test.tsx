import { act, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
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

  describe("blurs what passes under it only while it is held at the top of its pane", () => {
    afterEach(() => vi.unstubAllGlobals());
    // The pane less its top pixel starts at 101 px; each case is where the bar stands.
    it.each([
      ["held at the top", { ratio: 0.98, top: 100 }, "blur(12px)"],
      ["pushed up by the next section", { ratio: 0.4, top: 60 }, "blur(12px)"],
      ["in the flow below the top", { ratio: 1, top: 240 }, ""],
      ["below the fold, in part", { ratio: 0.5, top: 960 }, ""],
      ["out of sight above", { ratio: 0, top: -80 }, ""],
    ])("%s", (_, where, blur) => {
      let report: (entries: unknown[]) => void = () => {};
      vi.stubGlobal(
        "IntersectionObserver",
        class {
          constructor(callback: (entries: unknown[]) => void) {
            report = callback;
          }
          observe() {}
          disconnect() {}
        },
      );
      const { container } = render(header(1));
      const bar = container.querySelector<HTMLElement>("[data-section-bar]");
      expect(bar?.style.backdropFilter).toBe("");
      act(() =>
        report([{ intersectionRatio: where.ratio, boundingClientRect: { top: where.top }, rootBounds: { top: 101 } }]),
      );
      expect(bar?.style.backdropFilter).toBe(blur);
    });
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
