import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../../test/fake-host";
import { UpdateNotification } from "../components/UpdateNotification";
import {
  checkUpdateAtBoot,
  focusAfterRelaunch,
  installUpdateAtBoot,
  RELAUNCH_FOCUS_KEY,
  withTimeout,
} from "./updateFlow";
import { AUTO_INSTALL_MS, CHECK_INTERVAL_MS } from "./useUpdateMachine";

const MIN = 60_000;
const HOUR = 60 * MIN;

let host: FakeHost;
beforeEach(() => {
  vi.useFakeTimers();
  host = installFakeHost();
  localStorage.clear();
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(async () => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  await host.dispose();
});

function fakeUpdate(version = "0.21.0") {
  return { version, download: vi.fn(async () => {}), install: vi.fn(async () => {}) };
}

function mountMachine(options: { playing?: () => boolean; found?: ReturnType<typeof fakeUpdate> | null } = {}) {
  const found = options.found === undefined ? fakeUpdate() : options.found;
  const update = found ?? fakeUpdate();
  const checkForUpdate = vi.fn(async () => found);
  const restart = vi.fn(async () => {});
  const playing = { now: false };
  const isPlaying = options.playing ?? (() => playing.now);
  render(<UpdateNotification isPlaying={isPlaying} checkForUpdate={checkForUpdate} restart={restart} />);
  return { update, checkForUpdate, restart, playing };
}

const notice = () => screen.queryByText("Há uma nova atualização disponível");

describe("background update machine", () => {
  it("checks one hour after mount, downloads, offers the update and installs it after 2 h", async () => {
    const { update, checkForUpdate, restart } = mountMachine();
    await act(() => vi.advanceTimersByTimeAsync(HOUR - 1));
    expect(checkForUpdate).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(update.download).toHaveBeenCalledTimes(1);
    expect(notice()).not.toBeNull();
    expect(screen.getByText("Sem resposta em 2h, aplicada automaticamente (nunca durante um culto).")).toBeTruthy();

    await act(() => vi.advanceTimersByTimeAsync(AUTO_INSTALL_MS));
    expect(update.install).toHaveBeenCalledTimes(1);
    expect(restart).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem(RELAUNCH_FOCUS_KEY)).toBe("1");
    expect(checkForUpdate).toHaveBeenCalledTimes(1);
  });

  it("puts each check off by 5 min while a song plays", async () => {
    const { checkForUpdate, playing } = mountMachine({ found: null });
    playing.now = true;
    await act(() => vi.advanceTimersByTimeAsync(HOUR + 15 * MIN));
    expect(checkForUpdate).not.toHaveBeenCalled();
    playing.now = false;
    await act(() => vi.advanceTimersByTimeAsync(5 * MIN));
    expect(checkForUpdate).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS));
    expect(checkForUpdate).toHaveBeenCalledTimes(2);
  });

  it("lets the automatic install wait for the player and install within a minute of it stopping", async () => {
    const { update, playing } = mountMachine();
    await act(() => vi.advanceTimersByTimeAsync(HOUR));
    playing.now = true;
    await act(() => vi.advanceTimersByTimeAsync(AUTO_INSTALL_MS + 10 * MIN));
    expect(update.install).not.toHaveBeenCalled();
    playing.now = false;
    await act(() => vi.advanceTimersByTimeAsync(MIN));
    expect(update.install).toHaveBeenCalledTimes(1);
  });

  it("installs at once on Reiniciar agora, even while a song plays", async () => {
    const { update, restart, playing } = mountMachine();
    await act(() => vi.advanceTimersByTimeAsync(HOUR));
    playing.now = true;
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Reiniciar agora" })));
    expect(update.install).toHaveBeenCalledTimes(1);
    expect(restart).toHaveBeenCalledTimes(1);
    expect(screen.getByText("Aplicando atualização…")).toBeTruthy();
  });

  it("Pular hides the notice for 1 h, then offers the same update again with a fresh 2 h timer", async () => {
    const { update, checkForUpdate } = mountMachine();
    await act(() => vi.advanceTimersByTimeAsync(HOUR + 10 * MIN));
    fireEvent.click(screen.getByRole("button", { name: "Pular" }));
    expect(notice()).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(HOUR - 1));
    expect(notice()).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(notice()).not.toBeNull();
    // The first notice's 2 h would have ended 50 min later; the fresh timer runs a full 2 h.
    await act(() => vi.advanceTimersByTimeAsync(AUTO_INSTALL_MS - 1));
    expect(update.install).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(update.install).toHaveBeenCalledTimes(1);
    expect(update.download).toHaveBeenCalledTimes(1);
    expect(checkForUpdate).toHaveBeenCalledTimes(1);
  });

  it("goes back to the notice when the install fails, with a new automatic install", async () => {
    const { update } = mountMachine();
    update.install.mockRejectedValueOnce("disk full");
    await act(() => vi.advanceTimersByTimeAsync(HOUR));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Reiniciar agora" })));
    expect(notice()).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(AUTO_INSTALL_MS));
    expect(update.install).toHaveBeenCalledTimes(2);
  });

  it("retries an hour after a failed check or a download over 5 min", async () => {
    const update = fakeUpdate();
    update.download.mockImplementationOnce(() => new Promise(() => {}));
    const { checkForUpdate } = mountMachine({ found: update });
    await act(() => vi.advanceTimersByTimeAsync(HOUR + 5 * MIN));
    expect(console.warn).toHaveBeenCalledWith("[updater] check/download falhou:", expect.any(Error));
    expect(notice()).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(HOUR));
    expect(checkForUpdate).toHaveBeenCalledTimes(2);
    expect(notice()).not.toBeNull();
  });

  it("stops its timers when it unmounts", async () => {
    const { checkForUpdate } = mountMachine();
    cleanup();
    await act(() => vi.advanceTimersByTimeAsync(3 * HOUR));
    expect(checkForUpdate).not.toHaveBeenCalled();
  });
});

describe("boot update helpers", () => {
  it("withTimeout rejects with its label when time runs out", async () => {
    const late = withTimeout(new Promise(() => {}), 3_000, "check de update no boot");
    const caught = late.catch((error: Error) => error.message);
    await vi.advanceTimersByTimeAsync(3_000);
    expect(await caught).toBe("Timeout após 3000ms: check de update no boot");
  });

  it.each([
    {
      name: "an offered update",
      answer: () => ({ rid: 1, currentVersion: "0.20.2", version: "0.21.0", date: null, body: null, rawJson: {} }),
      version: "0.21.0",
      reported: false,
    },
    { name: "no update", answer: () => null, version: null, reported: false },
    {
      name: "a feed without endpoints",
      answer: () => Promise.reject("updater does not have any endpoints set"),
      version: null,
      reported: false,
    },
    { name: "a failed check", answer: () => Promise.reject("network down"), version: null, reported: true },
    { name: "a check over 3 s", answer: () => new Promise(() => {}), version: null, reported: false },
  ])("checkUpdateAtBoot: $name", async ({ answer, version, reported }) => {
    host.registerCommand("plugin:updater|check", answer);
    const result = checkUpdateAtBoot();
    await vi.advanceTimersByTimeAsync(3_000);
    expect((await result)?.version ?? null).toBe(version);
    expect(vi.mocked(console.error).mock.calls.some((call) => call[0] === "[updater:check-boot]")).toBe(reported);
  });

  it("installUpdateAtBoot downloads, installs, sets the focus flag and relaunches", async () => {
    const update = fakeUpdate();
    await installUpdateAtBoot(update);
    expect(update.install).toHaveBeenCalled();
    expect(localStorage.getItem(RELAUNCH_FOCUS_KEY)).toBe("1");
    expect(host.process.restarts).toBe(1);
  });

  it("focusAfterRelaunch removes the flag first and stops at the first failed window call", async () => {
    localStorage.setItem(RELAUNCH_FOCUS_KEY, "1");
    host.registerCommand("plugin:window|unminimize", () => Promise.reject("no window"));
    await focusAfterRelaunch();
    expect(localStorage.getItem(RELAUNCH_FOCUS_KEY)).toBeNull();
    const windowCalls = host.calls.filter((call) => call.cmd.startsWith("plugin:window|")).map((call) => call.cmd);
    expect(windowCalls).toEqual(["plugin:window|show", "plugin:window|unminimize"]);
    expect(console.warn).toHaveBeenCalledWith("[post-relaunch-focus] falha ao focar janela:", "no window");
    await focusAfterRelaunch();
    expect(host.calls.filter((call) => call.cmd.startsWith("plugin:window|"))).toHaveLength(2);
  });
});
