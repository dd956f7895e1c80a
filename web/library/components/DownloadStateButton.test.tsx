// The download overlay draws only the badge of its state; a change of state keeps the leaving
// badge, hidden, for its fade-out and shows the entering one a frame later, so they cross-fade.
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DownloadStateButton, type DownloadButtonState } from "./DownloadStateButton";
import { LAYER_FADE_MS } from "./useBadgeLayers";

const BADGES = ".download-badge, .cancel-queue-badge, .downloading-badge, .completed-badge";

function layers(container: HTMLElement): [string, string][] {
  return [...container.querySelectorAll(BADGES)].map((badge) => [badge.classList[0], badge.parentElement!.className]);
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("download overlay layers", () => {
  it.each<[DownloadButtonState, boolean, [string, string][]]>([
    ["not_downloaded", false, [["download-badge", "badge-layer-visible"]]],
    ["not_downloaded", true, []],
    ["queued", false, [["cancel-queue-badge", "badge-layer-visible"]]],
    ["downloading", false, [["downloading-badge", "badge-layer-visible"]]],
    ["completed", false, [["completed-badge", "badge-layer-visible"]]],
  ])("state %s (alert %s) draws only its own badge", (state, alert, expected) => {
    const { container } = render(<DownloadStateButton state={state} alert={alert} />);
    expect(layers(container)).toEqual(expected);
  });

  it("cross-fades from one state to the next and then drops the badge that left", () => {
    const { container, rerender } = render(<DownloadStateButton state="queued" />);
    rerender(<DownloadStateButton state="downloading" progress={0.42} />);
    expect(layers(container)).toEqual([
      ["cancel-queue-badge", "badge-layer-hidden"],
      ["downloading-badge", "badge-layer-hidden"],
    ]);
    act(() => {
      vi.advanceTimersToNextFrame();
      vi.advanceTimersToNextFrame();
    });
    expect(layers(container)).toEqual([
      ["cancel-queue-badge", "badge-layer-hidden"],
      ["downloading-badge", "badge-layer-visible"],
    ]);
    expect(container.querySelector(".downloading-icon-default")?.textContent).toBe("42");
    act(() => {
      vi.advanceTimersByTime(LAYER_FADE_MS);
    });
    expect(layers(container)).toEqual([["downloading-badge", "badge-layer-visible"]]);
  });

  it("a state that comes back before its fade-out ends is shown again without a second copy", () => {
    const { container, rerender } = render(<DownloadStateButton state="not_downloaded" />);
    rerender(<DownloadStateButton state="queued" />);
    rerender(<DownloadStateButton state="not_downloaded" />);
    act(() => {
      vi.advanceTimersToNextFrame();
      vi.advanceTimersToNextFrame();
      vi.advanceTimersByTime(LAYER_FADE_MS);
    });
    expect(layers(container)).toEqual([["download-badge", "badge-layer-visible"]]);
  });
});
