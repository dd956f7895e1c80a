import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { bumpMirrorRevision, getMirrorRevision, subscribeMirrorRevision, useMirrorRevision } from "./mirrorRevision";

describe("the mirror revision", () => {
  it("tells every subscriber the new revision, goes on past a failing one, and stops when asked", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const start = getMirrorRevision();
    const seen: number[] = [];
    const stopFailing = subscribeMirrorRevision(() => {
      throw new Error("watcher broke");
    });
    const stop = subscribeMirrorRevision((revision) => seen.push(revision));
    bumpMirrorRevision();
    stop();
    stopFailing();
    bumpMirrorRevision();
    expect(seen).toEqual([start + 1]);
    expect(getMirrorRevision()).toBe(start + 2);
  });

  it("renders a watching component again on each change", () => {
    const { result } = renderHook(() => useMirrorRevision());
    const before = result.current;
    act(() => bumpMirrorRevision());
    expect(result.current).toBe(before + 1);
  });
});
