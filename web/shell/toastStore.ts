// Short notices in the top right corner. Any code raises them; the viewport of the signed-in
// root shows them. The store lives as long as the page.
import { create } from "zustand";

export type ToastKind = "success" | "error" | "info";

export interface Toast {
  id: string;
  kind: ToastKind;
  title: string;
  body?: string;
  /** Milliseconds; 0 or less keeps the toast until it is closed. */
  duration: number;
}

export interface ToastInput {
  kind: ToastKind;
  title: string;
  body?: string;
  duration?: number;
}

export const DEFAULT_TOAST_MS = 4_000;
export const ERROR_TOAST_MS = 6_000;

interface ToastState {
  items: Toast[];
  show: (input: ToastInput) => string;
  dismiss: (id: string) => void;
}

let toastCounter = 0;

export const useToastStore = create<ToastState>()((set, get) => ({
  items: [],
  show: ({ kind, title, body, duration = DEFAULT_TOAST_MS }) => {
    toastCounter += 1;
    const id = `t${toastCounter}`;
    set((state) => ({ items: [...state.items, { id, kind, title, body, duration }] }));
    if (duration > 0) setTimeout(() => get().dismiss(id), duration);
    return id;
  },
  dismiss: (id) =>
    set((state) =>
      state.items.some((toast) => toast.id === id) ? { items: state.items.filter((toast) => toast.id !== id) } : state,
    ),
}));

export function toastSuccess(title: string, body?: string, duration?: number): string {
  return useToastStore.getState().show({ kind: "success", title, body, duration: duration ?? DEFAULT_TOAST_MS });
}

export function toastError(title: string, body?: string): string {
  return useToastStore.getState().show({ kind: "error", title, body, duration: ERROR_TOAST_MS });
}
