import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeHowl, fakeHowler } from "../testing/fakeHowl";
import { service, song } from "../testing/songs";
import type { QueueSong } from "../store/usePlayerStore";

vi.mock("howler", () => fakeHowler);
vi.mock("../../core", () => ({
  trackEvent: vi.fn(),
  reportError: vi.fn(),
  startPlaybackSession: vi.fn(async () => {}),
  endPlaybackSession: vi.fn(async () => {}),
  tickPlaybackSession: vi.fn(async () => {}),
  getSessionPlayedSeconds: () => 0,
  flushAnalyticsQueue: vi.fn(async () => {}),
}));
const media = vi.hoisted(() => ({ downloaded: new Set<string>() }));
vi.mock("../../platform", () => ({
  convertFileSrc: (path: string) => `http://127.0.0.1:9/t${path}`,
  listen: async () => () => {},
}));
vi.mock("../../media", () => ({
  isDownloaded: async (id: string) => media.downloaded.has(id),
  getSongFilename: async (id: string) => `/data/audio/${id}.mp3`,
}));

const { PlayerBar } = await import("./PlayerBar");
const { Tooltip } = await import("./Tooltip");
const { usePlayerStore } = await import("../store/usePlayerStore");

const initial = usePlayerStore.getState();
const store = () => usePlayerStore.getState();
const svc = service("svc-1", "Culto da noite");

function open(current: QueueSong, queue: QueueSong[], position: number | null = queue.indexOf(current)) {
  render(<PlayerBar />);
  act(() => {
    store().play(current, { playlist: svc, songs: queue, position: position ?? 0 });
    if (position === null) usePlayerStore.setState({ playlistPosition: null });
  });
  fireEvent.keyDown(document.body, { key: "f" });
}

const view = () => document.querySelector("[data-expanded-player]");
const queueButton = () => screen.getByLabelText("Fila (Q)");
const rows = () => [...document.querySelectorAll("[data-queue-row]")];

describe("expanded player", () => {
  beforeEach(() => {
    usePlayerStore.setState(initial, true);
    FakeHowl.instances = [];
    media.downloaded = new Set(["a", "b", "c"]);
  });
  afterEach(cleanup);

  it("shows the service, the place in the queue and the controls' labels", () => {
    const [a, b, c] = [song("a"), song("b"), song("c")];
    open(b, [a, b, c]);
    expect(view()).toBeTruthy();
    expect(screen.getByText("Culto da noite · 2/3")).toBeTruthy();
    expect(queueButton().textContent).toBe("Fila2/3");
    for (const name of [
      "Reprodução automática (S)",
      "Anterior (←)",
      "Play / Pause (Espaço)",
      "Próxima (→)",
      "Fechar (Esc)",
    ]) {
      expect(screen.getAllByLabelText(name).length).toBeGreaterThan(0);
    }
    const hints = [...document.querySelectorAll("[data-expanded-player] div")].find((el) =>
      el.textContent?.startsWith("R · repetir"),
    );
    expect(hints?.textContent).toBe("R · repetir \u00a0·\u00a0 S · auto \u00a0·\u00a0 M · mudo \u00a0·\u00a0 Q · fila");
  });

  it("with the current song outside the queue the counter reads 1/n and the service line no place", () => {
    const [a, b, x] = [song("a"), song("b"), song("x")];
    open(x, [a, b], null);
    expect(queueButton().textContent).toBe("Fila1/2");
    // The centre line and the panel head both name the service; neither shows a place.
    expect(screen.getAllByText("Culto da noite")).toHaveLength(2);
  });

  it.each([
    [0, "0 faixas"],
    [1, "1 faixa"],
    [2, "2 faixas"],
  ])("the panel head counts %s entries as %s", (n, text) => {
    const queue = ["a", "b"].slice(0, n).map((id) => song(id));
    open(queue[0] ?? song("x"), queue, null);
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.getByText("FILA")).toBeTruthy();
  });

  it("an entry without a stored duration shows --:--", () => {
    const [a, b] = [song("a", { duration_seconds: 125 }), song("b", { duration_seconds: null })];
    open(a, [a, b]);
    expect(rows().map((row) => row.lastElementChild?.textContent)).toEqual(["2:05", "--:--"]);
  });

  it("Tocar agora starts a downloaded entry, does nothing for a missing file, and the current row has none", async () => {
    const [a, b, c] = [song("a"), song("b"), song("c")];
    media.downloaded.delete("c");
    open(a, [a, b, c]);
    fireEvent.mouseEnter(rows()[0]);
    expect(rows()[0].querySelector('[aria-label="Tocar agora"]')).toBeNull();

    fireEvent.mouseEnter(rows()[2]);
    await act(async () => fireEvent.click(rows()[2].querySelector('[aria-label="Tocar agora"]')!));
    expect(FakeHowl.instances).toHaveLength(0);
    expect(store().currentSong?.id).toBe("a");

    fireEvent.mouseEnter(rows()[1]);
    await act(async () => fireEvent.click(rows()[1].querySelector('[aria-label="Tocar agora"]')!));
    expect(FakeHowl.last().options.src).toEqual(["http://127.0.0.1:9/t/data/audio/b.mp3"]);
    expect(store()).toMatchObject({ playlistPosition: 1, currentPlaylist: svc, isPlaying: true });
    expect(rows()[1].hasAttribute("data-current")).toBe(true);
  });

  it("a song standing twice marks only the entry being played as current", () => {
    const early = song("a", { section_id: "abertura" });
    const late = song("a", { section_id: "final" });
    open(late, [early, song("b"), late]);
    expect(rows().map((row) => row.hasAttribute("data-current"))).toEqual([false, false, true]);
    expect(queueButton().textContent).toBe("Fila3/3");
  });

  it("Q toggles the panel, but not with Ctrl held or while typing; a click outside closes it", () => {
    render(<input aria-label="busca" />);
    const [a, b] = [song("a"), song("b")];
    open(a, [a, b]);
    const panelOpen = () => queueButton().getAttribute("aria-pressed") === "true";
    fireEvent.keyDown(document.body, { key: "q", ctrlKey: true });
    fireEvent.keyDown(screen.getByLabelText("busca"), { key: "q" });
    fireEvent.keyDown(document.body, { key: "Q", repeat: true });
    expect(panelOpen()).toBe(false);
    const event = new KeyboardEvent("keydown", { key: "q", bubbles: true, cancelable: true });
    act(() => void document.body.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    expect(panelOpen()).toBe(true);
    fireEvent.click(document.querySelector("[data-queue-backdrop]")!);
    expect(panelOpen()).toBe(false);
    fireEvent.click(queueButton());
    expect(panelOpen()).toBe(true);
  });

  it("Escape closes the whole view also while the queue panel is open; reopened, the panel starts closed", () => {
    const [a, b] = [song("a"), song("b")];
    open(a, [a, b]);
    fireEvent.click(queueButton());
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(view()).toBeNull();
    fireEvent.keyDown(document.body, { key: "f" });
    expect(queueButton().getAttribute("aria-pressed")).toBe("false");
  });

  it("a skip whose file is missing changes nothing", async () => {
    const [a, b] = [song("a"), song("b")];
    media.downloaded.delete("b");
    open(a, [a, b]);
    await act(async () => fireEvent.click(screen.getAllByLabelText("Próxima (→)").at(-1)!));
    expect(store()).toMatchObject({ playlistPosition: 0, isPlaying: true });
  });
});

describe("tooltip", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("shows after the delay, not when the mouse leaves before it, and keeps the element's own handlers", () => {
    const enter = vi.fn();
    render(
      <Tooltip text="Fechar (Esc)">
        <button type="button" onMouseEnter={enter}>
          x
        </button>
      </Tooltip>,
    );
    const button = screen.getByText("x");
    fireEvent.mouseEnter(button);
    act(() => void vi.advanceTimersByTime(399));
    fireEvent.mouseLeave(button);
    act(() => void vi.advanceTimersByTime(1000));
    expect(document.querySelector('[role="tooltip"]')).toBeNull();
    fireEvent.mouseEnter(button);
    act(() => void vi.advanceTimersByTime(400));
    expect(document.querySelector('[role="tooltip"]')?.textContent).toBe("Fechar (Esc)");
    expect(enter).toHaveBeenCalledTimes(2);
    fireEvent.mouseLeave(button);
    expect(document.querySelector('[role="tooltip"]')).toBeNull();
  });

  it("returns anything but one element unchanged", () => {
    render(<Tooltip text="t">plain text</Tooltip>);
    expect(screen.getByText("plain text")).toBeTruthy();
  });
});
