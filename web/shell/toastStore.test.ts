import { act, render, screen, fireEvent } from "@testing-library/react";
import { createElement } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastViewport } from "./components/ToastViewport";
import { toastError, toastSuccess, useToastStore } from "./toastStore";

const titles = () => useToastStore.getState().items.map((toast) => toast.title);

beforeEach(() => {
  vi.useFakeTimers();
  useToastStore.setState({ items: [] });
});
afterEach(() => vi.useRealTimers());

describe("toasts", () => {
  it("keeps raised toasts in order and removes each after its own duration", () => {
    toastSuccess("um");
    vi.advanceTimersByTime(1_000);
    toastError("dois", "detalhe");
    vi.advanceTimersByTime(1_000);
    toastSuccess("três", undefined, 500);
    expect(titles()).toEqual(["um", "dois", "três"]);

    vi.advanceTimersByTime(500); // t = 2.5 s: the 500 ms toast leaves
    expect(titles()).toEqual(["um", "dois"]);
    vi.advanceTimersByTime(1_499); // t = 3.999 s
    expect(titles()).toEqual(["um", "dois"]);
    vi.advanceTimersByTime(1); // t = 4 s: the success toast's default 4 s
    expect(titles()).toEqual(["dois"]);
    vi.advanceTimersByTime(2_999); // the error toast was raised at 1 s and stays 6 s
    expect(titles()).toEqual(["dois"]);
    vi.advanceTimersByTime(1);
    expect(titles()).toEqual([]);
  });

  it("numbers ids t1, t2, ... and keeps a toast of duration 0 until it is closed", () => {
    const first = Number(toastSuccess("a").slice(1));
    const sticky = useToastStore.getState().show({ kind: "info", title: "fica", duration: 0 });
    expect(sticky).toBe(`t${first + 1}`);
    vi.advanceTimersByTime(60_000);
    expect(titles()).toEqual(["fica"]);
  });

  it("a toast closed by hand does not disturb later toasts when its timer fires", () => {
    const early = toastSuccess("cedo");
    useToastStore.getState().dismiss(early);
    vi.advanceTimersByTime(3_000);
    toastSuccess("depois");
    vi.advanceTimersByTime(1_000); // the first toast's timer fires now
    expect(titles()).toEqual(["depois"]);
    useToastStore.getState().dismiss(early);
    expect(titles()).toEqual(["depois"]);
  });

  it("the viewport shows title and body and closes a toast with its Fechar button", () => {
    const { container } = render(createElement(ToastViewport));
    expect(container.innerHTML).toBe("");
    act(() => void toastError("Falhou", "Tente de novo"));
    expect(screen.getByRole("status").textContent).toContain("Falhou");
    expect(screen.getByText("Tente de novo")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Fechar" }));
    expect(container.innerHTML).toBe("");
  });
});
