// Sizes, times and estimates as the integrations tab words them.
const KIB = 1024;
const MIB = 1024 * KIB;
const GIB = 1024 * MIB;

export function formatStorageSize(bytes: number): string {
  if (bytes >= GIB) return `${(bytes / GIB).toFixed(bytes < 10 * GIB ? 1 : 0)} GB`;
  if (bytes >= MIB) return `${Math.round(bytes / MIB)} MB`;
  if (bytes >= KIB) return `${Math.round(bytes / KIB)} KB`;
  return `${bytes} B`;
}

export function formatTransferSize(bytes: number): string {
  if (bytes >= GIB) return `${(Math.round((bytes / GIB) * 10) / 10).toFixed(1)} GB`;
  if (bytes >= MIB) return `${Math.round(bytes / MIB)} MB`;
  return `${Math.round(bytes / KIB)} KB`;
}

export function relativeCheckTime(iso: string, now: Date = new Date()): string {
  const seconds = Math.floor((now.getTime() - new Date(iso).getTime()) / 1000);
  if (seconds < 60) return "agora mesmo";
  if (seconds < 3600) return `há ${Math.floor(seconds / 60)} min`;
  if (seconds < 86_400) return `há ${Math.floor(seconds / 3600)} h`;
  return `há ${Math.floor(seconds / 86_400)} d`;
}

export function estimateMigrationMinutes(bytes: number): number {
  const seconds = (bytes * 2) / 6_553_600;
  return Math.max(1, Math.round(seconds / 60));
}

/** "música" after a number takes an "s" unless the number is exactly 1. */
export function songs(count: number): string {
  return `${count} ${count === 1 ? "música" : "músicas"}`;
}
