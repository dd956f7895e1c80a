// The member row's "Mais ações" menu: placed under its button, closed by a press outside or Escape.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MemberActionMenu } from "./MembersTab";

afterEach(() => {
  cleanup();
  document.body.innerHTML = "";
});

function open() {
  const anchor = document.createElement("button");
  document.body.append(anchor);
  anchor.getBoundingClientRect = () => ({ bottom: 100, right: 700 }) as DOMRect;
  const onClose = vi.fn();
  const onAction = vi.fn();
  render(<MemberActionMenu variant="admin-on-member" anchor={anchor} onAction={onAction} onClose={onClose} />);
  return { anchor, onClose, onAction };
}

describe("member menu", () => {
  it("opens 4 px under its button, right-aligned with it", () => {
    open();
    const menu = screen.getByRole("menu");
    expect(menu.style.top).toBe("104px");
    expect(menu.style.right).toBe(`${window.innerWidth - 700}px`);
  });

  it.each([
    ["a press outside", () => fireEvent.mouseDown(document.body), 1],
    ["Escape", () => fireEvent.keyDown(document, { key: "Escape" }), 1],
    ["a press inside the menu", () => fireEvent.mouseDown(screen.getByRole("menu")), 0],
  ])("closes on %s only when it is outside", (_what, act, closes) => {
    const { onClose } = open();
    act();
    expect(onClose).toHaveBeenCalledTimes(closes);
  });

  it("a press on its own button leaves the closing to the button", () => {
    const { anchor, onClose } = open();
    fireEvent.mouseDown(anchor);
    expect(onClose).not.toHaveBeenCalled();
  });
});
