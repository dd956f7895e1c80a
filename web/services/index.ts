// The services subsystem's door: the names other subsystems import.
export {
  GROUP_PALETTE,
  GROUP_RING_COLORS,
  SERVICE_PALETTE,
  groupColor,
  groupIntoSections,
  moveSection,
  moveSongInSections,
  serviceColor,
} from "./sections";
export type { PaletteEntry, Section, SectionMinistry, SectionType, SongDrag, SongDropTarget } from "./sections";
export {
  MONTH_ABBREVIATIONS,
  MONTH_NAMES,
  SOON_WINDOW_MS,
  WEEKDAY_NAMES,
  WEEKDAY_SHORT,
  classifyServiceDay,
  daysInMonth,
  firstWeekday,
  formatDateKey,
  formatServiceDate,
  formatTime,
  formatTimeRange,
  localDateKey,
  localTimeValue,
  parseDateKey,
  parseTimeValue,
  pickServiceBadge,
  serviceStatusText,
  toDateKey,
  toTimeValue,
  weekdayName,
} from "./timing";
export type { DateParts, ServiceBadge, ServiceDay } from "./timing";
