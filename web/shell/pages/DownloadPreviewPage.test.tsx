import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DownloadPreviewPage, type DownloadBadge } from "./DownloadPreviewPage";

// A stand-in badge that shows its state and progress, so the page's own logic is visible.
const Badge: DownloadBadge = ({ state, progress, onClick }) => (
  <button type="button" data-badge={state} onClick={onClick}>
    {state}
    {progress !== undefined ? `:${progress.toFixed(2)}` : ""}
  </button>
);

const states = () => [...document.querySelectorAll<HTMLElement>("[data-row-id]")].map((row) => row.dataset.state);
const badgeOf = (id: string) => document.querySelector<HTMLElement>(`[data-row-id="${id}"] [data-badge]`)!;
const tick = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("DownloadPreviewPage", () => {
  it("shows the six demo rows and advances nothing while the simulation is off", () => {
    render(<DownloadPreviewPage Badge={Badge} />);
    expect(screen.getByText("Download badge — sempre visível")).toBeTruthy();
    expect(states()).toEqual([
      "not_downloaded",
      "queued",
      "downloading",
      "downloading",
      "downloaded",
      "not_downloaded",
    ]);
    expect(badgeOf("3").textContent).toBe("downloading:0.42");
    expect(screen.getByRole("button", { name: "Tocar agora" })).toBeTruthy();
    tick(5_000);
    expect(badgeOf("3").textContent).toBe("downloading:0.42");
  });

  it("leaves a plain tile where a thumbnail cannot load, and keeps the badge on it", () => {
    render(<DownloadPreviewPage Badge={Badge} />);
    const row = document.querySelector('[data-row-id="1"]')!;
    fireEvent.error(row.querySelector("img")!);
    expect(row.querySelector("img")).toBeNull();
    expect(badgeOf("1").dataset.badge).toBe("not_downloaded");
    expect(document.querySelectorAll("[data-row-id] img")).toHaveLength(5);
  });

  it("simulates: row 4 completes at 1.8 s, row 3 at 4.5 s, each downloaded 800 ms later, then row 2 runs", () => {
    render(<DownloadPreviewPage Badge={Badge} />);
    fireEvent.click(screen.getByRole("button", { name: "▶ Simular downloads" }));
    tick(1_500);
    expect(states()[3]).toBe("downloading");
    tick(300);
    expect(states()[3]).toBe("completed");
    tick(799);
    expect(states()[3]).toBe("completed");
    tick(1);
    expect(states()[3]).toBe("downloaded");
    tick(4_500 - 2_600 - 1);
    expect(states()[2]).toBe("downloading");
    tick(1);
    expect(states()[2]).toBe("completed");
    expect(states()[1]).toBe("queued");
    tick(800);
    expect(states().slice(1, 4)).toEqual(["downloading", "downloaded", "downloaded"]);
    expect(badgeOf("2").textContent).toBe("downloading:0.00");
    tick(25 * 300);
    expect(states()[1]).toBe("completed");
    tick(800);
    expect(states()[1]).toBe("downloaded");
  });

  it("queues a download asked for while another runs, cancels, and Resetar restores everything", () => {
    render(<DownloadPreviewPage Badge={Badge} />);
    fireEvent.click(screen.getByRole("button", { name: "▶ Simular downloads" }));
    tick(600);
    fireEvent.click(badgeOf("1"));
    expect(states()[0]).toBe("queued");
    fireEvent.click(badgeOf("3"));
    expect(states()[2]).toBe("not_downloaded");
    fireEvent.click(screen.getByRole("button", { name: "Resetar" }));
    expect(states()).toEqual([
      "not_downloaded",
      "queued",
      "downloading",
      "downloading",
      "downloaded",
      "not_downloaded",
    ]);
    tick(3_000);
    expect(badgeOf("4").textContent).toBe("downloading:0.78");
  });

  it("starts a download at once when nothing else downloads", () => {
    render(<DownloadPreviewPage Badge={Badge} />);
    fireEvent.click(badgeOf("3"));
    fireEvent.click(badgeOf("4"));
    fireEvent.click(badgeOf("6"));
    expect(states()[5]).toBe("downloading");
    expect(badgeOf("6").textContent).toBe("downloading:0.00");
  });
});
