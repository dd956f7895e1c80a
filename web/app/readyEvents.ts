// The window events that tell the start page its splash may go, or that an update installs.
export const READY_EVENT = "hymnarion-ready";
export const UPDATING_EVENT = "hymnarion-updating";
export const READY_FALLBACK_MS = 5_000;

export function sendReady(): void {
  // Marked so that the start-up benchmark can read when the first one went.
  performance.mark?.(READY_EVENT);
  window.dispatchEvent(new Event(READY_EVENT));
}

export function sendUpdating(version: string): void {
  window.dispatchEvent(new CustomEvent(UPDATING_EVENT, { detail: { version } }));
}
