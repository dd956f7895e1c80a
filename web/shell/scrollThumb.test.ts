import { afterEach, describe, expect, it } from "vitest";
import { thumbGeometry, watchScrollPanes } from "./scrollThumb";

afterEach(() => {
  document.body.innerHTML = "";
});

describe("scroll thumb geometry", () => {
  it.each([
    { name: "content that fits", visible: 500, content: 500, scroll: 0, want: { visible: false } },
    { name: "an empty pane", visible: 500, content: 0, scroll: 0, want: { visible: false } },
    {
      name: "1,000 px over 10,000 px at the top",
      visible: 1000,
      content: 10000,
      scroll: 0,
      want: { visible: true, height: 100, top: 50, value: 0 },
    },
    {
      name: "1,000 px over 10,000 px at the end",
      visible: 1000,
      content: 10000,
      scroll: 9000,
      want: { visible: true, height: 100, top: 50 + 900, value: 100 },
    },
    {
      name: "100 px over 10,000 px takes the 24 px minimum",
      visible: 100,
      content: 10000,
      scroll: 4950,
      want: { visible: true, height: 24, top: 50 + 38, value: 50 },
    },
  ])("$name", ({ visible, content, scroll, want }) => {
    expect(thumbGeometry(50, visible, content, scroll)).toMatchObject(want);
  });
});

describe("scroll panes", () => {
  const thumbs = () => document.querySelectorAll(".custom-scroll-thumb");
  const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

  it("gives a pane inserted later exactly one thumb and removes it with the pane", async () => {
    const stop = watchScrollPanes(document);
    const pane = document.createElement("div");
    pane.className = "styled-scroll";
    document.body.appendChild(pane);
    await flush();
    expect(thumbs()).toHaveLength(1);
    const thumb = thumbs()[0];
    expect(thumb.getAttribute("role")).toBe("scrollbar");
    expect(thumb.getAttribute("aria-label")).toBe("Barra de rolagem vertical");
    expect(thumb.className).toBe("custom-scroll-thumb fading");
    pane.classList.add("other");
    pane.appendChild(document.createElement("p"));
    await flush();
    expect(thumbs()).toHaveLength(1);
    pane.remove();
    await flush();
    expect(thumbs()).toHaveLength(0);
    stop();
  });

  it("scrolls by keys on the thumb", async () => {
    const pane = document.createElement("div");
    pane.className = "styled-scroll";
    Object.defineProperty(pane, "clientHeight", { value: 100 });
    Object.defineProperty(pane, "scrollHeight", { value: 1000 });
    document.body.appendChild(pane);
    const stop = watchScrollPanes(document);
    const thumb = document.querySelector<HTMLElement>(".custom-scroll-thumb")!;
    const press = (key: string) => thumb.dispatchEvent(new KeyboardEvent("keydown", { key, cancelable: true }));
    press("ArrowDown");
    expect(pane.scrollTop).toBe(40);
    press("PageDown");
    expect(pane.scrollTop).toBe(130);
    press("End");
    expect(pane.scrollTop).toBe(900);
    press("Home");
    expect(pane.scrollTop).toBe(0);
    expect(press("a")).toBe(true);
    expect(thumb.classList.contains("visible")).toBe(true);
    stop();
  });
});
