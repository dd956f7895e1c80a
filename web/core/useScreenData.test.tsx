import { act, renderHook, waitFor } from "@testing-library/react";
import { useLayoutEffect } from "react";
import { describe, expect, it, vi } from "vitest";
import { bumpMirrorRevision } from "./mirrorRevision";
import { useScreenData } from "./useScreenData";

/** A read whose answers the test hands out one by one, in any order. */
function scriptedReads<T>() {
  const pending: { resolve: (value: T) => void; reject: (error: unknown) => void }[] = [];
  const load = vi.fn(
    () =>
      new Promise<T>((resolve, reject) => {
        pending.push({ resolve, reject });
      }),
  );
  return { load, pending };
}

describe("useScreenData", () => {
  it("shows the answer, and a failed read ends loading with its error while keeping what was shown", async () => {
    const { load, pending } = scriptedReads<string>();
    const onError = vi.fn();
    const { result } = renderHook(() => useScreenData(load, { onError }));
    expect(result.current).toMatchObject({ data: undefined, loading: true, error: null });

    await act(async () => pending[0].resolve("first"));
    expect(result.current).toMatchObject({ data: "first", loading: false, error: null });

    const failure = new Error("disk gone");
    let reloaded: Promise<void> = Promise.resolve();
    act(() => {
      reloaded = result.current.reload();
    });
    expect(result.current.loading).toBe(false);
    await act(async () => pending[1].reject(failure));
    await expect(reloaded).resolves.toBeUndefined();
    expect(result.current).toMatchObject({ data: "first", loading: false, error: failure });
    expect(onError).toHaveBeenCalledExactlyOnceWith(failure);

    act(() => void result.current.reload());
    await act(async () => pending[2].resolve("again"));
    expect(result.current).toMatchObject({ data: "again", error: null });
  });

  it("sends the first read while the screen's first render is committed, once, and ends a read that throws", async () => {
    const { load, pending } = scriptedReads<string>();
    let readsAtCommit = -1;
    renderHook(() => {
      const screen = useScreenData(load);
      useLayoutEffect(() => {
        if (readsAtCommit < 0) readsAtCommit = load.mock.calls.length;
      }, []);
      return screen;
    });
    expect(readsAtCommit).toBe(1);
    await act(async () => pending[0].resolve("done"));
    expect(load).toHaveBeenCalledTimes(1);

    const failure = new Error("no database");
    const throwing = vi.fn((): Promise<string> => {
      throw failure;
    });
    const onError = vi.fn();
    const { result } = renderHook(() => useScreenData(throwing, { onError }));
    await waitFor(() => expect(result.current).toMatchObject({ loading: false, error: failure }));
    expect(onError).toHaveBeenCalledExactlyOnceWith(failure);
  });

  it("ends loading on a failed first read", async () => {
    const { load, pending } = scriptedReads<string>();
    const { result } = renderHook(() => useScreenData(load));
    await act(async () => pending[0].reject(new Error("no table")));
    expect(result.current).toMatchObject({ data: undefined, loading: false });
    expect(result.current.error).toBeInstanceOf(Error);
  });

  it.each([
    ["a reload", (reload: () => Promise<void>) => void reload()],
    ["a change of the mirror", () => bumpMirrorRevision()],
  ])("drops an older answer that lands after %s started a newer read", async (_, startNewer) => {
    const { load, pending } = scriptedReads<string>();
    const onError = vi.fn();
    const { result } = renderHook(() => useScreenData(load, { onError }));
    act(() => startNewer(result.current.reload));
    expect(load).toHaveBeenCalledTimes(2);

    await act(async () => pending[1].resolve("newer"));
    await act(async () => pending[0].resolve("older"));
    expect(result.current.data).toBe("newer");
    act(() => startNewer(result.current.reload));
    act(() => startNewer(result.current.reload));
    await act(async () => pending[3].resolve("newest"));
    await act(async () => pending[2].reject(new Error("late failure")));
    expect(result.current).toMatchObject({ data: "newest", error: null });
    expect(onError).not.toHaveBeenCalled();
  });

  it("reads again when the mirror changes, without going back to loading", async () => {
    const { load, pending } = scriptedReads<number>();
    const { result } = renderHook(() => useScreenData(load));
    await act(async () => pending[0].resolve(1));
    act(() => bumpMirrorRevision());
    expect(load).toHaveBeenCalledTimes(2);
    expect(result.current).toMatchObject({ data: 1, loading: false });
    await act(async () => pending[1].resolve(2));
    expect(result.current.data).toBe(2);
  });

  it("starts over from loading when the load function changes, showing nothing of the old one", async () => {
    const reads = new Map<string, ReturnType<typeof scriptedReads<string>>>([
      ["a", scriptedReads<string>()],
      ["b", scriptedReads<string>()],
    ]);
    const { result, rerender } = renderHook(({ id }) => useScreenData(reads.get(id)!.load), {
      initialProps: { id: "a" },
    });
    await act(async () => reads.get("a")!.pending[0].resolve("service a"));
    rerender({ id: "b" });
    expect(result.current).toMatchObject({ data: undefined, loading: true });
    await act(async () => reads.get("b")!.pending[0].resolve("service b"));
    expect(result.current).toMatchObject({ data: "service b", loading: false });
  });

  it("drops an answer that lands after the screen went away", async () => {
    const { load, pending } = scriptedReads<string>();
    const onError = vi.fn();
    const consoleError = vi.spyOn(console, "error");
    const { result, unmount } = renderHook(() => useScreenData(load, { onError }));
    const shown = result.current;
    unmount();
    await act(async () => pending[0].reject(new Error("late")));
    await waitFor(() => expect(load).toHaveBeenCalledOnce());
    expect(result.current).toBe(shown);
    expect(onError).not.toHaveBeenCalled();
    expect(consoleError).not.toHaveBeenCalled();
  });
});
