import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fetch as hostFetch } from "../platform/http";
import {
  checkConnectivity,
  onBackOnline,
  probeBackend,
  startConnectivityMonitor,
  stopConnectivityMonitor,
  useConnectivityStore,
  useOnline,
} from "./connectivity";
import { appConfig } from "./settings";

vi.mock("../platform/http", () => ({ fetch: vi.fn() }));

const fetchMock = vi.mocked(hostFetch);
const answer = (status: number) => fetchMock.mockResolvedValue(new Response(null, { status }));
// A request that only ends when its signal aborts, as the host's fetch does.
const hang = () =>
  fetchMock.mockImplementation(
    (_url: unknown, init?: RequestInit) =>
      new Promise((_, reject) => init?.signal?.addEventListener("abort", () => reject(new Error("Request cancelled")))),
  );
let browserOnline = true;

beforeEach(() => {
  vi.useFakeTimers();
  vi.clearAllMocks();
  browserOnline = true;
  vi.spyOn(navigator, "onLine", "get").mockImplementation(() => browserOnline);
  useConnectivityStore.setState({ online: true });
});
afterEach(() => {
  stopConnectivityMonitor();
  vi.useRealTimers();
});

describe("probeBackend", () => {
  it.each([
    [200, true],
    [401, true],
    [404, true],
    [499, true],
    [500, false],
    [503, false],
  ])("answers status %i as reachable=%s", async (status, reachable) => {
    answer(status);
    await expect(probeBackend()).resolves.toBe(reachable);
    expect(fetchMock).toHaveBeenCalledWith(
      `${appConfig.supabaseUrl}/rest/v1/`,
      expect.objectContaining({
        method: "HEAD",
        headers: { apikey: appConfig.supabaseAnonKey },
      }),
    );
  });

  it("counts no answer within 5 s as offline, and a failure too", async () => {
    hang();
    const probe = probeBackend();
    await vi.advanceTimersByTimeAsync(4_999);
    expect(vi.getTimerCount()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    await expect(probe).resolves.toBe(false);
    fetchMock.mockRejectedValue(new Error("refused"));
    await expect(probeBackend()).resolves.toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("asks nothing while the web view reports no network", async () => {
    browserOnline = false;
    await expect(probeBackend()).resolves.toBe(false);
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe("checkConnectivity", () => {
  it("tells listeners once when coming back, and not while staying online", async () => {
    const back = vi.fn();
    const stop = onBackOnline(back);
    useConnectivityStore.setState({ online: false });
    answer(200);
    await checkConnectivity();
    await checkConnectivity();
    await checkConnectivity();
    stop();
    expect(useConnectivityStore.getState().online).toBe(true);
    expect(back).toHaveBeenCalledTimes(1);
  });

  it("re-renders the screens that read the flag", async () => {
    const { result } = renderHook(() => useOnline());
    expect(result.current).toBe(true);
    answer(503);
    await act(() => checkConnectivity());
    expect(result.current).toBe(false);
  });

  it("goes offline on a failed probe without telling the listeners", async () => {
    const back = vi.fn();
    const stop = onBackOnline(back);
    answer(503);
    await checkConnectivity();
    stop();
    expect(useConnectivityStore.getState().online).toBe(false);
    expect(back).not.toHaveBeenCalled();
  });
});

describe("the monitor", () => {
  it("probes 3 s after the start and then every 30 s, once however often it is started", async () => {
    answer(200);
    startConnectivityMonitor();
    startConnectivityMonitor();
    await vi.advanceTimersByTimeAsync(2_999);
    expect(fetchMock).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(30_000 - 3_000);
    expect(fetchMock).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(fetchMock).toHaveBeenCalledTimes(3);
    stopConnectivityMonitor();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(fetchMock).toHaveBeenCalledTimes(3);
  });

  it("goes offline at the browser's offline event, and online at its online event only once the probe agrees", async () => {
    startConnectivityMonitor();
    window.dispatchEvent(new Event("offline"));
    expect(useConnectivityStore.getState().online).toBe(false);
    expect(fetchMock).not.toHaveBeenCalled();

    answer(503);
    window.dispatchEvent(new Event("online"));
    await vi.advanceTimersByTimeAsync(0);
    expect(useConnectivityStore.getState().online).toBe(false);

    answer(204);
    window.dispatchEvent(new Event("online"));
    await vi.advanceTimersByTimeAsync(0);
    expect(useConnectivityStore.getState().online).toBe(true);
  });
});
