// Whether an element has come near sight in its scrolling pane: true from the first time it is
// within a few screens of the visible part, and for good after that. A long list draws its rows
// in full only from then on, so opening it costs the rows of its first screens, and a row is
// drawn before scrolling, or the focus moving on with Tab, brings it into view.
import { useEffect, useState, type RefObject } from "react";

/** How far past the visible part of the pane a row counts as near. */
const NEAR_PX = 1500;

type Listener = () => void;
const observers = new Map<Element | null, { observer: IntersectionObserver; listeners: Map<Element, Listener> }>();

// The rows of one list share their pane: it is looked up once per list.
const panes = new WeakMap<Element, Element | null>();

function scrollingPane(element: Element): Element | null {
  const list = element.parentElement;
  if (!list) return null;
  if (panes.has(list)) return panes.get(list)!;
  let pane: Element | null = null;
  for (let node: Element | null = list; node && !pane; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === "auto" || overflow === "scroll") pane = node;
  }
  panes.set(list, pane);
  return pane;
}

function watch(element: Element, onNear: Listener): () => void {
  const root = scrollingPane(element);
  let entry = observers.get(root);
  if (!entry) {
    const listeners = new Map<Element, Listener>();
    const observer = new IntersectionObserver(
      (records) => {
        for (const record of records) if (record.isIntersecting) listeners.get(record.target)?.();
      },
      { root, rootMargin: `${NEAR_PX}px 0px` },
    );
    entry = { observer, listeners };
    observers.set(root, entry);
  }
  const { observer, listeners } = entry;
  listeners.set(element, onNear);
  observer.observe(element);
  return () => {
    observer.unobserve(element);
    listeners.delete(element);
    if (listeners.size === 0) {
      observer.disconnect();
      observers.delete(root);
    }
  };
}

export function useNearSight(ref: RefObject<Element | null>, already: boolean): boolean {
  // Without the observer (a test DOM) every row counts as near.
  const [near, setNear] = useState(() => already || typeof IntersectionObserver === "undefined");
  // A row once drawn stays drawn, also when a narrower list moves it further down.
  if (already && !near) setNear(true);
  const seen = near || already;
  useEffect(() => {
    if (seen || !ref.current) return;
    return watch(ref.current, () => setNear(true));
  }, [seen, ref]);
  return seen;
}
