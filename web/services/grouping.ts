// The services list's groups: today and upcoming in ascending order, past with the latest first.
import type { Playlist } from "../core";
import { classifyServiceDay } from "./timing";

export interface ServiceListEntry extends Playlist {
  total: number;
  downloaded: number;
  optimistic: boolean;
}

export interface ServiceGroups<E> {
  today: E[];
  upcoming: E[];
  past: E[];
}

const startTime = (entry: Playlist) => (entry.scheduled_at ? Date.parse(entry.scheduled_at) : Number.NaN);

export function sortBySchedule<E extends Playlist>(entries: readonly E[]): E[] {
  return [...entries].sort((a, b) => (startTime(a) || 0) - (startTime(b) || 0));
}

export function groupServices<E extends Playlist>(entries: readonly E[]): ServiceGroups<E> {
  const groups: ServiceGroups<E> = { today: [], upcoming: [], past: [] };
  for (const entry of entries) {
    const start = entry.scheduled_at ?? "";
    groups[classifyServiceDay(start, entry.scheduled_end ?? start)].push(entry);
  }
  groups.past.reverse();
  return groups;
}
