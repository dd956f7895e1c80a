import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Button } from "./Button";
import { LoadingWrapper } from "./LoadingWrapper";
import { Modal } from "./Modal";
import { Slider } from "./Slider";

afterEach(cleanup);

const backdrops = () => document.querySelectorAll<HTMLElement>("[data-modal-backdrop]");
const escape = () => fireEvent.keyDown(window, { key: "Escape" });

describe("Modal", () => {
  it.each([
    { name: "a plain dialog", props: {}, escapeCloses: true, backdropCloses: true },
    { name: "a busy dialog", props: { busy: true }, escapeCloses: false, backdropCloses: false },
    { name: "closeOnBackdrop false", props: { closeOnBackdrop: false }, escapeCloses: true, backdropCloses: false },
  ])("$name: Escape $escapeCloses, backdrop $backdropCloses", ({ props, escapeCloses, backdropCloses }) => {
    const onClose = vi.fn();
    render(
      <Modal open onClose={onClose} labelledBy="t" {...props}>
        <h2 id="t">Título</h2>
      </Modal>,
    );
    expect(screen.getByRole("dialog", { name: "Título" })).toBeTruthy();
    fireEvent.click(screen.getByRole("dialog"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(backdrops()[0]);
    expect(onClose).toHaveBeenCalledTimes(backdropCloses ? 1 : 0);
    onClose.mockClear();
    escape();
    expect(onClose).toHaveBeenCalledTimes(escapeCloses ? 1 : 0);
  });

  it("renders nothing while closed", () => {
    render(
      <Modal open={false} onClose={() => {}}>
        x
      </Modal>,
    );
    expect(backdrops()).toHaveLength(0);
  });

  it("Escape and the backdrop close only the topmost of two dialogs", () => {
    function Stack() {
      const [outer, setOuter] = useState(true);
      const [inner, setInner] = useState(false);
      return (
        <Modal open={outer} onClose={() => setOuter(false)}>
          <button onClick={() => setInner(true)}>abrir</button>
          <Modal open={inner} onClose={() => setInner(false)}>
            <p>confirmação</p>
          </Modal>
        </Modal>
      );
    }
    render(<Stack />);
    fireEvent.click(screen.getByText("abrir"));
    expect(screen.getAllByRole("dialog")).toHaveLength(2);
    escape();
    expect(screen.getAllByRole("dialog")).toHaveLength(1);
    expect(screen.queryByText("confirmação")).toBeNull();

    fireEvent.click(screen.getByText("abrir"));
    fireEvent.click(backdrops()[1]);
    expect(screen.getAllByRole("dialog")).toHaveLength(1);
    escape();
    expect(screen.queryAllByRole("dialog")).toHaveLength(0);
  });

  it("a busy topmost dialog keeps Escape from reaching the dialog beneath", () => {
    const outerClose = vi.fn();
    render(
      <Modal open onClose={outerClose}>
        <Modal open busy onClose={() => {}}>
          <p>salvando</p>
        </Modal>
      </Modal>,
    );
    escape();
    expect(outerClose).not.toHaveBeenCalled();
  });
});

describe("Button", () => {
  it("while loading it is disabled, ignores clicks and shows the spinner before its text", () => {
    const onClick = vi.fn();
    render(
      <Button loading onClick={onClick}>
        Salvar
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Salvar" }) as HTMLButtonElement;
    fireEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
    expect(button.disabled).toBe(true);
    expect(button.style.opacity).toBe("0.45");
    expect(button.firstElementChild?.tagName.toLowerCase()).toBe("svg");
    expect(button.className).toBe("hy-btn hy-btn-md");
  });

  it("lets the caller's style override the hover background", () => {
    render(
      <Button variant="danger" style={{ "--hy-hover-bg": "#000" }}>
        x
      </Button>,
    );
    const button = screen.getByRole("button");
    expect(button.dataset.variant).toBe("danger");
    expect(button.style.getPropertyValue("--hy-hover-bg")).toBe("#000");
  });
});

describe("Slider", () => {
  function mount(props: Partial<Parameters<typeof Slider>[0]> = {}) {
    const onChange = vi.fn();
    const utils = render(<Slider value={0} onChange={onChange} {...props} />);
    const strip = utils.container.querySelector<HTMLElement>("[data-slider]")!;
    const track = strip.firstElementChild as HTMLElement;
    // A track of 200 px starting at x = 100.
    track.getBoundingClientRect = () => ({
      left: 100,
      width: 200,
      top: 50,
      height: 4,
      right: 300,
      bottom: 54,
      x: 100,
      y: 50,
      toJSON() {},
    });
    return { onChange, strip };
  }

  it.each([
    {
      name: "step 5 of 0..100 rounds to multiples of 5",
      props: { min: 0, max: 100, step: 5 },
      x: 100 + 200 * 0.437,
      want: 45,
    },
    { name: "step 1 rounds to whole numbers", props: { min: 0, max: 10, step: 1 }, x: 100 + 200 * 0.26, want: 3 },
    { name: "step 0.01 of 0..1 is not applied", props: {}, x: 100 + 200 * 0.4371, want: 0.4371 },
    { name: "left of the track clamps to min", props: { min: 10, max: 20, step: 1 }, x: 0, want: 10 },
    { name: "right of the track clamps to max", props: { min: 10, max: 20, step: 1 }, x: 999, want: 20 },
  ])("$name", ({ props, x, want }) => {
    const { onChange, strip } = mount(props);
    fireEvent.mouseDown(strip, { clientX: x });
    expect(onChange).toHaveBeenCalledTimes(1);
    expect(onChange.mock.calls[0][0]).toBeCloseTo(want, 6);
    fireEvent.mouseUp(window);
  });

  it("without commitOnDragEnd every move goes to onChange; with it, one call on release", () => {
    const live = mount({ min: 0, max: 100, step: 1 });
    fireEvent.mouseDown(live.strip, { clientX: 150 });
    fireEvent.mouseMove(window, { clientX: 200 });
    fireEvent.mouseUp(window);
    expect(live.onChange.mock.calls.map((call) => call[0])).toEqual([25, 50]);
    cleanup();

    const onDragChange = vi.fn();
    const held = mount({ min: 0, max: 100, step: 1, commitOnDragEnd: true, onDragChange });
    expect(onDragChange.mock.calls).toEqual([[false]]);
    fireEvent.mouseDown(held.strip, { clientX: 150 });
    fireEvent.mouseMove(window, { clientX: 250 });
    expect(held.onChange).not.toHaveBeenCalled();
    expect(held.strip.querySelector<HTMLElement>("[data-slider-fill]")!.style.width).toBe("75%");
    fireEvent.mouseUp(window);
    expect(held.onChange.mock.calls).toEqual([[75]]);
    expect(onDragChange.mock.calls).toEqual([[false], [true], [false]]);
    fireEvent.mouseMove(window, { clientX: 300 });
    expect(held.onChange).toHaveBeenCalledTimes(1);
  });

  it("shows the hovered value in its tooltip", () => {
    const { strip } = mount({ min: 0, max: 100, step: 1, formatTooltip: (v) => `${v}%` });
    act(() => void fireEvent.mouseMove(strip, { clientX: 200 }));
    expect(screen.getByRole("tooltip").textContent).toBe("50%");
  });
});

describe("LoadingWrapper", () => {
  it("keeps the children mounted while loading", () => {
    const { rerender } = render(
      <LoadingWrapper loading skeleton={<span>esqueleto</span>}>
        <span>conteúdo</span>
      </LoadingWrapper>,
    );
    expect(screen.getByText("conteúdo")).toBeTruthy();
    expect(screen.getByText("conteúdo").parentElement!.style.opacity).toBe("0");
    rerender(
      <LoadingWrapper loading={false} skeleton={<span>esqueleto</span>}>
        <span>conteúdo</span>
      </LoadingWrapper>,
    );
    expect(screen.getByText("conteúdo").parentElement!.style.opacity).toBe("1");
    expect(screen.getByText("esqueleto").parentElement!.getAttribute("aria-hidden")).toBe("true");
  });
});
