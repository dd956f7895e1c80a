// The data core as the end-to-end player page stands it in: events and reports are kept on the
// page for the test to read; the listening record keeps only its furthest second.
export type { Playlist, Song } from "../../core/types";

interface PageRecord {
  events: { type: string; details: unknown }[];
  errors: { error: string; context: unknown }[];
}

declare global {
  interface Window {
    hymRecord: PageRecord;
  }
}

window.hymRecord = window.hymRecord ?? { events: [], errors: [] };
let played = 0;

export function trackEvent(type: string, details: unknown = {}): void {
  window.hymRecord.events.push({ type, details });
}

export function reportError(error: unknown, context?: unknown): void {
  console.error(error, context);
  window.hymRecord.errors.push({ error: String(error), context });
}

export async function startPlaybackSession(): Promise<void> {
  played = 0;
}

export async function tickPlaybackSession(position: number): Promise<void> {
  played = Math.max(played, Math.round(position));
}

export async function endPlaybackSession(): Promise<void> {
  played = 0;
}

export const getSessionPlayedSeconds = () => played;
export const flushAnalyticsQueue = async () => {};
