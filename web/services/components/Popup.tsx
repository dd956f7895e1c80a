// A pop-up placed in the document body at a fixed position under its trigger (over it when the
// window has no room below and more room above), above every other layer. It follows resizes and scrolls anywhere on the page and closes on a press outside the
// trigger and itself, and on Escape, which goes no further (an enclosing dialog stays open).
import { useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { useAnchoredPopup } from "../../shell";

export interface PopupProps {
  open: boolean;
  anchor: RefObject<HTMLElement | null>;
  onClose: () => void;
  /** Pixels under the trigger. */
  gap: number;
  align: "left" | "right";
  minWidth: number;
  /** At least as wide as the trigger. */
  matchWidth?: boolean;
  role?: string;
  label?: string;
  children: ReactNode;
}

export function Popup({
  open,
  anchor,
  onClose,
  gap,
  align,
  minWidth,
  matchWidth,
  role = "menu",
  label,
  children,
}: PopupProps) {
  const box = useRef<HTMLDivElement>(null);
  const rect = useAnchoredPopup(open, () => anchor.current?.getBoundingClientRect() ?? null, [box, anchor], onClose, {
    ownEscape: true,
  });

  // Measured before the first paint, so a pop-up that does not fit below never shows there.
  const [above, setAbove] = useState(false);
  useLayoutEffect(() => {
    if (!rect || !box.current) return;
    const height = box.current.offsetHeight;
    const roomBelow = window.innerHeight - rect.bottom - gap;
    const roomAbove = rect.top - gap;
    setAbove(height > roomBelow && roomAbove > roomBelow);
  }, [rect, gap]);

  if (!open || !rect) return null;
  const width = Math.max(minWidth, matchWidth ? rect.width : 0);
  const horizontal = align === "right" ? { right: window.innerWidth - rect.right } : { left: rect.left };
  const vertical = above ? { bottom: window.innerHeight - rect.top + gap } : { top: rect.bottom + gap };
  return createPortal(
    <div
      ref={box}
      role={role}
      aria-label={label}
      onClick={(event) => event.stopPropagation()}
      style={{
        position: "fixed",
        ...vertical,
        ...horizontal,
        minWidth: width,
        zIndex: 9999,
        padding: 6,
        borderRadius: 12,
        background: "rgba(20,20,30,0.98)",
        border: "1px solid rgba(255,255,255,0.1)",
        boxShadow: "0 16px 40px -8px rgba(0,0,0,0.7)",
      }}
    >
      {children}
    </div>,
    document.body,
  );
}

export { MenuEntry, type MenuEntryProps } from "../../shell";
