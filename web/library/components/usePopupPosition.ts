// Keeps a body-level popup placed against its trigger while it is open: recomputed on resize
// and on any scroll, closed on a press outside both or on Escape.
import { useEffect, useLayoutEffect, useState, type RefObject } from "react";

export function usePopupPosition<T>(
  open: boolean,
  compute: () => T | null,
  refs: RefObject<HTMLElement | null>[],
  onClose: () => void,
): T | null {
  const [position, setPosition] = useState<T | null>(null);
  useLayoutEffect(() => {
    if (!open) {
      setPosition(null);
      return;
    }
    const update = () => setPosition(compute());
    update();
    window.addEventListener("resize", update);
    window.addEventListener("scroll", update, true);
    return () => {
      window.removeEventListener("resize", update);
      window.removeEventListener("scroll", update, true);
    };
    // compute reads refs and is given fresh on every render; placing once per open is enough here.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node;
      if (refs.some((ref) => ref.current?.contains(target))) return;
      onClose();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
    };
  }, [open, onClose, refs]);
  return position;
}
