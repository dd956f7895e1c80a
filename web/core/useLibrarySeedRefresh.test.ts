import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { bumpMirrorRevision } from "./mirrorRevision";
import { useLibrarySeedRefresh } from "./useLibrarySeedRefresh";

describe("tab reloads", () => {
  it("reloads when the tab becomes active and when the mirror changes while active, never at mount", () => {
    const reload = vi.fn();
    const { rerender } = renderHook(({ active }) => useLibrarySeedRefresh(active, reload), {
      initialProps: { active: false },
    });
    expect(reload).not.toHaveBeenCalled();
    act(() => bumpMirrorRevision());
    expect(reload).not.toHaveBeenCalled();
    rerender({ active: true });
    expect(reload).toHaveBeenCalledTimes(1);
    act(() => bumpMirrorRevision());
    expect(reload).toHaveBeenCalledTimes(2);
    rerender({ active: false });
    expect(reload).toHaveBeenCalledTimes(2);
  });

  it("calls the latest reload it was given", () => {
    const first = vi.fn();
    const second = vi.fn();
    const { rerender } = renderHook(({ reload }) => useLibrarySeedRefresh(true, reload), {
      initialProps: { reload: first },
    });
    rerender({ reload: second });
    act(() => bumpMirrorRevision());
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
  });
});
