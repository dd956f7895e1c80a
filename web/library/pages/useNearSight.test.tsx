// A row of the long list is drawn once it comes near sight, or at once when it is among the
// first rows, and stays drawn after that.
import { act, cleanup, render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useNearSight } from "./useNearSight";

let observed: Element[] = [];
let report: IntersectionObserverCallback = () => {};

class FakeObserver {
  constructor(callback: IntersectionObserverCallback) {
    report = callback;
  }
  observe(element: Element) {
    observed.push(element);
  }
  unobserve(element: Element) {
    observed = observed.filter((e) => e !== element);
  }
  disconnect() {
    observed = [];
  }
}

function comeNear(element: Element, isIntersecting = true) {
  act(() => report([{ target: element, isIntersecting } as IntersectionObserverEntry], {} as IntersectionObserver));
}

function Row({ first }: { first: boolean }) {
  const ref = useRef<HTMLDivElement>(null);
  return <div ref={ref}>{useNearSight(ref, first) ? "card" : "shell"}</div>;
}

beforeEach(() => {
  observed = [];
  vi.stubGlobal("IntersectionObserver", FakeObserver);
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("rows drawn near sight", () => {
  it("a later row waits for the observer, is drawn when near and stops being watched", () => {
    const { container } = render(<Row first={false} />);
    const row = container.firstElementChild!;
    expect(row.textContent).toBe("shell");
    expect(observed).toEqual([row]);
    comeNear(row, false);
    expect(row.textContent).toBe("shell");
    comeNear(row);
    expect(row.textContent).toBe("card");
    expect(observed).toEqual([]);
  });

  it("a first row is drawn at once and stays drawn when it moves down the list", () => {
    const { container, rerender } = render(<Row first />);
    expect(container.textContent).toBe("card");
    expect(observed).toEqual([]);
    rerender(<Row first={false} />);
    expect(container.textContent).toBe("card");
  });

  it("without an observer every row is drawn", () => {
    vi.stubGlobal("IntersectionObserver", undefined);
    const { container } = render(<Row first={false} />);
    expect(container.textContent).toBe("card");
  });
});
