import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TimePicker } from "./TimePicker";

const POPUP_HEIGHT = 220;

beforeEach(() => {
  // A window of 900×600 and a pop-up 220 px high; the trigger stands where each case puts it.
  vi.spyOn(window, "innerHeight", "get").mockReturnValue(600);
  vi.spyOn(window, "innerWidth", "get").mockReturnValue(900);
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.getAttribute("role") === "dialog" ? POPUP_HEIGHT : 0;
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function openAt(top: number) {
  render(<TimePicker value="10:00" onChange={() => {}} id="end" />);
  const trigger = screen.getByLabelText("Escolher horário");
  vi.spyOn(trigger, "getBoundingClientRect").mockReturnValue(new DOMRect(100, top, 200, 36));
  fireEvent.click(trigger);
  return screen.getByRole("dialog", { name: "Selecionar horário" });
}

describe("the time picker's pop-up", () => {
  it.each([
    ["under the trigger when there is room below", 200, { top: "240px", bottom: "" }],
    ["over the trigger when there is none below", 400, { top: "", bottom: "204px" }],
  ])("opens %s", (_, top, expected) => {
    const popup = openAt(top);
    expect({ top: popup.style.top, bottom: popup.style.bottom }).toEqual(expected);
  });
});
