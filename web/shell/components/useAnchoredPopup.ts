// Keeps a body-level popup placed against its trigger while it is open (placed again on resize
// and on any scroll), and closes it on a press outside the given elements or on Escape.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";

export interface AnchoredPopupOptions {
  /** Escape stops at the popup, so an enclosing dialog or the page's own keys stay as they are. */
  ownEscape?: boolean;
}

export function useAnchoredPopup<T>(
  open: boolean,
  place: () => T | null,
  inside: readonly RefObject<HTMLElement | null>[],
  onClose: () => void,
  { ownEscape = false }: AnchoredPopupOptions = {},
): T | null {
  const [position, setPosition] = useState<T | null>(null);
  const latest = useRef({ place, inside, onClose });
  latest.current = { place, inside, onClose };

  useLayoutEffect(() => {
    if (!open) {
      setPosition(null);
      return;
    }
    const update = () => setPosition(latest.current.place());
    update();
    window.addEventListener("resize", update);
    window.addEventListener("scroll", update, true);
    return () => {
      window.removeEventListener("resize", update);
      window.removeEventListener("scroll", update, true);
    };
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node;
      if (latest.current.inside.some((ref) => ref.current?.contains(target))) return;
      latest.current.onClose();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      if (ownEscape) event.stopPropagation();
      latest.current.onClose();
    };
    // Listening first, at the window's capture, is what lets the popup keep Escape to itself.
    const keys: Window | Document = ownEscape ? window : document;
    document.addEventListener("mousedown", onPress);
    keys.addEventListener("keydown", onKey as EventListener, ownEscape);
    return () => {
      document.removeEventListener("mousedown", onPress);
      keys.removeEventListener("keydown", onKey as EventListener, ownEscape);
    };
  }, [open, ownEscape]);

  return position;
}
