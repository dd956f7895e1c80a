// How service times are shown and classified. Times are parsed with the platform's date parser
// and read in the computer's local time zone; the organisation's time zone plays no part.
import type { Playlist } from "../core";

export const WEEKDAY_NAMES = ["Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"] as const;
export const MONTH_ABBREVIATIONS = [
  "jan",
  "fev",
  "mar",
  "abr",
  "mai",
  "jun",
  "jul",
  "ago",
  "set",
  "out",
  "nov",
  "dez",
] as const;
export const WEEKDAY_SHORT = ["Dom", "Seg", "Ter", "Qua", "Qui", "Sex", "Sáb"] as const;
export const MONTH_NAMES = [
  "Janeiro",
  "Fevereiro",
  "Março",
  "Abril",
  "Maio",
  "Junho",
  "Julho",
  "Agosto",
  "Setembro",
  "Outubro",
  "Novembro",
  "Dezembro",
] as const;

const DAY_MS = 86_400_000;
/** A service starting at most this far ahead gets the "soon" badge. */
export const SOON_WINDOW_MS = 3_600_000;

const two = (n: number) => String(n).padStart(2, "0");
const time = (iso: string) => new Date(iso).getTime();

export function weekdayName(iso: string): string {
  return WEEKDAY_NAMES[new Date(iso).getDay()];
}

export function formatServiceDate(iso: string): string {
  const date = new Date(iso);
  return `${WEEKDAY_NAMES[date.getDay()]}, ${date.getDate()} de ${MONTH_ABBREVIATIONS[date.getMonth()]}`;
}

export function formatTime(iso: string): string {
  const date = new Date(iso);
  return `${two(date.getHours())}h${two(date.getMinutes())}`;
}

export function formatTimeRange(start: string, end: string): string {
  return `${formatTime(start)} \u2013 ${formatTime(end)}`;
}

export type ServiceDay = "past" | "today" | "upcoming";

export function classifyServiceDay(start: string, end: string): ServiceDay {
  const now = new Date();
  const todayStart = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  const tomorrowStart = todayStart + DAY_MS;
  if (time(end) < now.getTime()) return "past";
  if (time(start) < tomorrowStart && time(end) >= todayStart) return "today";
  return "upcoming";
}

export function serviceStatusText(start: string, end: string): string {
  const now = Date.now();
  if (now >= time(start) && now < time(end)) return "Acontecendo agora";
  if (now >= time(end)) return "Encerrado";
  return `Começa às ${formatTime(start)}`;
}

export type ServiceBadge<P = Playlist> =
  { playlist: P; state: "live" } | { playlist: P; state: "soon"; minutesLeft: number };

type Timed = Pick<Playlist, "scheduled_at" | "scheduled_end">;

/** The first service that is running now or starts within the hour, in the caller's order. */
export function pickServiceBadge<P extends Timed>(services: readonly P[]): ServiceBadge<P> | null {
  const now = Date.now();
  for (const playlist of services) {
    if (!playlist.scheduled_at) continue;
    const start = time(playlist.scheduled_at);
    const end = playlist.scheduled_end ? time(playlist.scheduled_end) : NaN;
    if (now >= start && now < end) return { playlist, state: "live" };
    if (start > now && start - now <= SOON_WINDOW_MS)
      return { playlist, state: "soon", minutesLeft: Math.ceil((start - now) / 60_000) };
  }
  return null;
}

export interface DateParts {
  year: number;
  month: number;
  day: number;
}

export function parseDateKey(text: string): DateParts | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!match) return null;
  return { year: Number(match[1]), month: Number(match[2]) - 1, day: Number(match[3]) };
}

export function toDateKey(year: number, month: number, day: number): string {
  return `${year}-${two(month + 1)}-${two(day)}`;
}

export function formatDateKey(key: string): string {
  const parts = parseDateKey(key);
  return parts ? `${two(parts.day)}/${two(parts.month + 1)}/${parts.year}` : "";
}

export function daysInMonth(year: number, month: number): number {
  return new Date(year, month + 1, 0).getDate();
}

export function firstWeekday(year: number, month: number): number {
  return new Date(year, month, 1).getDay();
}

export function parseTimeValue(text: string): { h: number; m: number } | null {
  const match = /^(\d{2}):(\d{2})$/.exec(text);
  if (!match) return null;
  const h = Number(match[1]);
  const m = Number(match[2]);
  return h > 23 || m > 59 ? null : { h, m };
}

export function toTimeValue(hour: number, minute: number): string {
  return `${two(hour)}:${two(minute)}`;
}

export function localDateKey(date: Date): string {
  return toDateKey(date.getFullYear(), date.getMonth(), date.getDate());
}

export function localTimeValue(date: Date): string {
  return toTimeValue(date.getHours(), date.getMinutes());
}
