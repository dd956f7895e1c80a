import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../downloadRunner", () => ({
  startDownload: vi.fn(() => ({ promise: new Promise(() => {}), cancel: () => {} })),
}));
vi.mock("../songFiles", () => ({ deleteSongFile: vi.fn(() => Promise.resolve()) }));

import { useDownloadQueueStore, type DownloadEntry } from "../downloadQueue";
import { selectDownloadSummary, selectDownloadView } from "../downloadViews";
import { DOCK_EXIT_MS, DownloadsDock } from "./DownloadsDock";

const SONG = "0b9c7e1a-4f5d-4c2b-9a8e-1d2c3b4a5f60";
const base: DownloadEntry = { state: "queued", progress: 0, youtubeUrl: "u", retryCount: 0 };

function setQueue(entries: [string, Partial<DownloadEntry>][]) {
  act(() => useDownloadQueueStore.setState({ byId: new Map(entries.map(([id, e]) => [id, { ...base, ...e }])) }));
}
const dock = () => screen.queryByRole("region", { name: "Downloads em andamento" });
const summaryText = () => dock()!.querySelector("[aria-live=polite]")!.textContent;
const header = () => within(dock()!).getAllByRole("button")[0];

beforeEach(() => setQueue([]));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("the summary line", () => {
  it.each([
    ["one song at 42 %", [["a", { state: "downloading", progress: 0.42 }]], "1 baixando", 42, false],
    [
      "one downloading, two queued, one failed",
      [
        ["a", { state: "downloading", progress: 0.1 }],
        ["b", {}],
        ["c", {}],
        ["d", { state: "error", error: "x" }],
      ],
      "1 baixando · 2 na fila · 1 falhou",
      10,
      true,
    ],
    ["one failure alone", [["a", { state: "error" }]], "1 falhou", null, true],
    [
      "three failures",
      [
        ["a", { state: "error" }],
        ["b", { state: "error" }],
        ["c", { state: "error" }],
      ],
      "3 falhou",
      null,
      true,
    ],
    [
      "two retrying",
      [
        ["a", { state: "retrying", retryCount: 1 }],
        ["b", { state: "retrying", retryCount: 2 }],
      ],
      "2 tentando",
      null,
      false,
    ],
  ] as const)("reads for %s", (_what, entries, text, bar, failed) => {
    setQueue(entries as unknown as [string, Partial<DownloadEntry>][]);
    render(<DownloadsDock />);
    expect(summaryText()).toBe(text);
    const progress = within(dock()!).queryByRole("progressbar");
    if (bar === null) expect(progress).toBeNull();
    else expect((progress!.firstChild as HTMLElement).style.width).toBe(`${bar}%`);
    expect(dock()!.style.border).toBe(
      failed ? "1px solid rgba(239, 68, 68, 0.3)" : "1px solid rgba(96, 165, 250, 0.25)",
    );
    const icon = dock()!.querySelector("svg.lucide-download")!;
    expect(icon.getAttribute("stroke")).toBe(failed ? "#f87171" : "#60a5fa");
    expect(icon.classList.contains("animate-pulse-light")).toBe(bar !== null);
  });

  it("averages the progress of the downloading songs only", () => {
    setQueue([
      ["a", { state: "downloading", progress: 0.2 }],
      ["b", { state: "downloading", progress: 0.5 }],
      ["c", { state: "error" }],
      ["d", {}],
    ]);
    expect(selectDownloadSummary(useDownloadQueueStore.getState()).totalProgress).toBeCloseTo(0.35);
  });
});

describe("showing and hiding", () => {
  it("plays the exit for 200 ms after the last entry leaves, and stays when a new one comes in time", () => {
    vi.useFakeTimers();
    setQueue([["a", {}]]);
    render(<DownloadsDock />);
    expect(dock()!.className).toBe("animate-dock-in");
    setQueue([]);
    expect(dock()!.className).toBe("animate-dock-out");
    act(() => void vi.advanceTimersByTime(DOCK_EXIT_MS - 1));
    setQueue([["b", {}]]);
    act(() => void vi.advanceTimersByTime(DOCK_EXIT_MS));
    expect(dock()!.className).toBe("animate-dock-in");
    setQueue([]);
    act(() => void vi.advanceTimersByTime(DOCK_EXIT_MS));
    expect(dock()).toBeNull();
  });

  it("draws nothing for an empty queue and keeps the list open across hiding", () => {
    vi.useFakeTimers();
    render(<DownloadsDock />);
    expect(dock()).toBeNull();
    setQueue([["a", {}]]);
    fireEvent.click(header());
    expect(header().getAttribute("aria-expanded")).toBe("true");
    setQueue([]);
    act(() => void vi.advanceTimersByTime(DOCK_EXIT_MS));
    setQueue([["b", { title: "Santo" }]]);
    expect(within(dock()!).getByText("Santo")).toBeTruthy();
  });
});

describe("the rows", () => {
  function openWith(entries: [string, Partial<DownloadEntry>][]) {
    setQueue(entries);
    render(<DownloadsDock />);
    fireEvent.click(header());
    return (id: string) => dock()!.querySelector<HTMLElement>(`[data-song-id="${id}"]`)!;
  }

  it("shows each state's badge, the error text under failed and retrying rows, and the id when there is no title", () => {
    const row = openWith([
      ["a", { state: "downloading", progress: 0.426, title: "Grande é o Senhor" }],
      ["b", { title: "Santo" }],
      ["c", { state: "retrying", retryCount: 1, error: "O download demorou demais." }],
      [SONG, { state: "error", error: "Falha ao baixar o áudio. Tente novamente.", title: "Digno" }],
    ]);
    expect(row("a").textContent).toBe("♪Grande é o Senhor43%");
    expect(row("b").textContent).toBe("♪Santona fila");
    expect(row("c").textContent).toBe("♪c…retry 1/3O download demorou demais.");
    expect(row(SONG).textContent).toBe("♪DignoFalha ao baixar o áudio. Tente novamente.");
    expect(within(row(SONG)).getByRole("button", { name: "Tentar de novo" })).toBeTruthy();
    expect(row("c").lastElementChild!.getAttribute("title")).toBe("O download demorou demais.");
    expect((row("c").lastElementChild as HTMLElement).style.color).toBe("rgb(252, 211, 77)");
    expect((row(SONG).lastElementChild as HTMLElement).style.color).toBe("rgb(252, 165, 165)");
    for (const id of ["a", "b", "c", SONG])
      expect(within(row(id)).getByRole("button", { name: "Cancelar" })).toBeTruthy();
  });

  it("cuts a song id to eight characters when there is no title", () => {
    const row = openWith([[SONG, {}]]);
    const title = row(SONG).querySelector("[title]")!;
    expect(title.textContent).toBe("♪0b9c7e1a…");
    expect(title.getAttribute("title")).toBe(SONG);
  });

  it("puts a failed song back in its place with Tentar de novo and removes a row with Cancelar", () => {
    const row = openWith([
      ["a", { state: "error", error: "x" }],
      ["b", { state: "error", error: "y" }],
      ["c", {}],
    ]);
    fireEvent.click(within(row("a")).getByRole("button", { name: "Tentar de novo" }));
    expect(Array.from(useDownloadQueueStore.getState().byId.keys())).toEqual(["a", "b", "c"]);
    expect(useDownloadQueueStore.getState().byId.get("a")?.state).toBe("downloading");
    fireEvent.click(within(row("b")).getByRole("button", { name: "Cancelar" }));
    expect(Array.from(useDownloadQueueStore.getState().byId.keys())).toEqual(["a", "c"]);
    expect(dock()!.querySelector('[data-song-id="b"]')).toBeNull();
  });
});

describe("selectDownloadView", () => {
  it.each([
    [undefined, { state: "idle" }],
    [{ state: "queued", error: "old", errorKind: "transient", retryCount: 1 }, { state: "queued" }],
    [
      { state: "downloading", progress: 0.3 },
      { state: "downloading", progress: 0.3 },
    ],
    [
      { state: "retrying", retryCount: 2, error: "timeout" },
      { state: "retrying", retryCount: 2, message: "timeout" },
    ],
    [
      { state: "retrying", retryCount: 1 },
      { state: "retrying", retryCount: 1, message: "Tentando de novo" },
    ],
    [
      { state: "error", error: "private video" },
      { state: "error", message: "private video" },
    ],
    [{ state: "error" }, { state: "error", message: "Falha" }],
  ] as const)("of %j is %j", (entry, view) => {
    setQueue(entry ? [["a", entry as Partial<DownloadEntry>]] : []);
    expect(selectDownloadView("a")(useDownloadQueueStore.getState())).toEqual(view);
  });

  it("answers the same view until the entry changes, as a store hook needs", () => {
    setQueue([["a", { state: "downloading", progress: 0.3 }]]);
    const first = selectDownloadView("a")(useDownloadQueueStore.getState());
    expect(selectDownloadView("a")(useDownloadQueueStore.getState())).toBe(first);
    setQueue([["a", { state: "downloading", progress: 0.4 }]]);
    expect(selectDownloadView("a")(useDownloadQueueStore.getState())).not.toBe(first);
  });
});
