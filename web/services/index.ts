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
export { FORM_TEXTS, checkServiceForm, formRefusalMessage, initialFields, localDateTime } from "./serviceForm";
export type { FormCheck, FormMode, ServiceFields } from "./serviceForm";
export { envelopeId, newSectionId } from "./procedures";
export { groupServices, sortBySchedule } from "./grouping";
export type { ServiceGroups, ServiceListEntry } from "./grouping";
export { hasDoubledRow, sameTarget, sectionDrop, sectionTargetAt, songDropPosition, songTargetAt } from "./dragDrop";
export type { DragItem, DropTarget, RowBox, SectionBox, SectionDrop } from "./dragDrop";
export { downloadedOnly, handOverReload, playSection, playSongs, playWholeService, queueEntries } from "./playService";
export type { SongRow } from "./playService";
export { GroupDetailPage, GroupsPage, PlaylistDetailPage, PlaylistsPage } from "./routePages";
export { SidebarServiceBadge } from "./components/SidebarServiceBadge";
