// The modal dialog. Open dialogs form a stack: Escape and a backdrop click act on the topmost
// one only, so closing a confirmation never closes the dialog beneath it as well.
import { createContext, useContext, useEffect, useRef, type MouseEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";

export const MODAL_WIDTHS = { sm: 380, md: 448, lg: 640 } as const;
export type ModalSize = keyof typeof MODAL_WIDTHS;

// Open dialogs, bottom first. A dialog rendered inside another one stands above it even when
// both open at once (the inner one's effect runs first).
const openDialogs: object[] = [];
const parentOf = new WeakMap<object, object | null>();
const EnclosingDialog = createContext<object | null>(null);

function encloses(outer: object, inner: object): boolean {
  for (let p = parentOf.get(inner); p; p = parentOf.get(p)) if (p === outer) return true;
  return false;
}

function pushDialog(token: object): void {
  const firstInside = openDialogs.findIndex((other) => encloses(token, other));
  if (firstInside < 0) openDialogs.push(token);
  else openDialogs.splice(firstInside, 0, token);
}

function isTopmost(token: object): boolean {
  return openDialogs[openDialogs.length - 1] === token;
}

interface DismissOptions {
  open: boolean;
  onClose: () => void;
  closeOnBackdrop: boolean;
  busy: boolean;
}

/** Escape and backdrop handling of one dialog; answers its token and the backdrop's click handler. */
export function useModalDismiss({ open, onClose, closeOnBackdrop, busy }: DismissOptions) {
  const token = useRef({}).current;
  const enclosing = useContext(EnclosingDialog);
  parentOf.set(token, enclosing);
  const latest = useRef({ onClose, busy, closeOnBackdrop });
  latest.current = { onClose, busy, closeOnBackdrop };

  useEffect(() => {
    if (!open) return;
    pushDialog(token);
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || !isTopmost(token)) return;
      if (latest.current.busy) return;
      event.stopPropagation();
      latest.current.onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      const index = openDialogs.lastIndexOf(token);
      if (index >= 0) openDialogs.splice(index, 1);
    };
  }, [open, token]);

  const onBackdropClick = (event: MouseEvent<HTMLElement>) => {
    if (event.target !== event.currentTarget || !isTopmost(token)) return;
    const { busy: isBusy, closeOnBackdrop: backdropCloses, onClose: close } = latest.current;
    if (open && backdropCloses && !isBusy) close();
  };
  return { token, onBackdropClick };
}

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  children?: ReactNode;
  size?: ModalSize;
  closeOnBackdrop?: boolean;
  busy?: boolean;
  labelledBy?: string;
}

export function Modal({
  open,
  onClose,
  children,
  size = "md",
  closeOnBackdrop = true,
  busy = false,
  labelledBy,
}: ModalProps) {
  const { token, onBackdropClick } = useModalDismiss({ open, onClose, closeOnBackdrop, busy });
  if (!open) return null;
  return createPortal(
    <div
      data-modal-backdrop=""
      className="animate-backdrop-in fixed inset-0 z-50 flex items-center justify-center p-4"
      style={{ background: "rgba(0,0,0,0.55)" }}
      onClick={onBackdropClick}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={labelledBy}
        className="animate-modal-in w-full"
        style={{
          maxWidth: MODAL_WIDTHS[size],
          borderRadius: 16,
          background: "rgba(17,17,27,0.97)",
          backdropFilter: "blur(20px)",
          WebkitBackdropFilter: "blur(20px)",
          border: "1px solid rgba(255,255,255,0.08)",
          boxShadow: "0 24px 64px -12px rgba(0,0,0,0.7)",
        }}
      >
        <EnclosingDialog.Provider value={token}>{children}</EnclosingDialog.Provider>
      </div>
    </div>,
    document.body,
  );
}
