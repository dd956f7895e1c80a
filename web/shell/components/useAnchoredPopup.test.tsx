import { cleanup, fireEvent, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useAnchoredPopup } from "./useAnchoredPopup";

afterEach(() => {
  cleanup();
  document.body.innerHTML = "";
});

function setUp(ownEscape: boolean) {
  const trigger = document.body.appendChild(document.createElement("button"));
  const outside = document.body.appendChild(document.createElement("div"));
  const onClose = vi.fn();
  const place = vi.fn(() => ({ top: 1 }));
  const hook = renderHook(({ open }) => useAnchoredPopup(open, place, [{ current: trigger }], onClose, { ownEscape }), {
    initialProps: { open: true },
  });
  return { trigger, outside, onClose, place, hook };
}

describe("useAnchoredPopup", () => {
  it("is placed while open, again on a scroll anywhere, and forgets the place when closed", () => {
    const { outside, place, hook } = setUp(false);
    expect(hook.result.current).toEqual({ top: 1 });
    fireEvent.scroll(outside);
    expect(place).toHaveBeenCalledTimes(2);
    hook.rerender({ open: false });
    expect(hook.result.current).toBeNull();
  });

  it("closes on a press outside its elements, never on one inside", () => {
    const { trigger, outside, onClose } = setUp(false);
    fireEvent.mouseDown(trigger);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(outside);
    expect(onClose).toHaveBeenCalledOnce();
  });

  it.each([
    [true, 0],
    [false, 1],
  ])("with ownEscape %s, Escape closes it and reaches the page's own listener %i times", (ownEscape, reached) => {
    const { outside, onClose } = setUp(ownEscape);
    const page = vi.fn();
    document.addEventListener("keydown", page);
    fireEvent.keyDown(outside, { key: "Escape" });
    document.removeEventListener("keydown", page);
    expect(onClose).toHaveBeenCalledOnce();
    expect(page).toHaveBeenCalledTimes(reached);
  });
});
