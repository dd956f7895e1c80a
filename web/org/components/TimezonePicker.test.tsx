import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { TimezonePicker } from "./TimezonePicker";

afterEach(cleanup);

function mount() {
  const onChange = vi.fn();
  render(
    <div>
      <p>fora</p>
      <TimezonePicker value="America/Sao_Paulo" onChange={onChange} />
    </div>,
  );
  const open = () => fireEvent.click(screen.getByRole("button", { name: /America\/Sao_Paulo/ }));
  return { onChange, open };
}

describe("TimezonePicker", () => {
  it.each([
    ["a press outside", () => fireEvent.mouseDown(screen.getByText("fora"))],
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
  ])("closes its list on %s", (_, dismiss) => {
    const { open } = mount();
    open();
    expect(screen.getByRole("listbox")).toBeTruthy();
    dismiss();
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("searches with the field focused and gives the chosen zone", () => {
    const { onChange, open } = mount();
    open();
    const search = screen.getByPlaceholderText("Buscar fuso horário...");
    expect(document.activeElement).toBe(search);
    fireEvent.change(search, { target: { value: "Lisbon" } });
    fireEvent.click(screen.getByRole("button", { name: /Europe\/Lisbon/ }));
    expect(onChange).toHaveBeenCalledWith("Europe/Lisbon");
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});
