// The element that scrolls a part of the page: the nearest ancestor whose content scrolls.

/** The nearest ancestor of `element` that scrolls vertically; null when the document itself does. */
export function scrollingPane(element: Element): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === "auto" || overflow === "scroll") return node;
  }
  return null;
}
