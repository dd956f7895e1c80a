// How members are drawn: a gradient picked from the user id, initials from the name.

export const AVATAR_GRADIENTS = [
  "linear-gradient(135deg,#1e3a8a,#2563eb)",
  "linear-gradient(135deg,#14532d,#16a34a)",
  "linear-gradient(135deg,#4c1d95,#7c3aed)",
  "linear-gradient(135deg,#7c2d12,#ea580c)",
  "linear-gradient(135deg,#831843,#db2777)",
  "linear-gradient(135deg,#164e63,#0891b2)",
] as const;

/** A stable palette entry per user: a 32-bit rolling hash of the id's UTF-16 units. */
export function avatarColor(userId: string): string {
  let hash = 0;
  for (let i = 0; i < userId.length; i++) hash = (Math.imul(hash, 31) + userId.charCodeAt(i)) >>> 0;
  return AVATAR_GRADIENTS[hash % AVATAR_GRADIENTS.length];
}

export function initials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return "?";
  const letters =
    words.length === 1 ? [...words[0]].slice(0, 2).join("") : [...words[0]][0] + [...words[words.length - 1]][0];
  return letters.toUpperCase();
}

// Made at its first use: a formatter loads its locale's data, which the program's start does not need.
let joinDateFormat: Intl.DateTimeFormat | undefined;
const joinDates = () =>
  (joinDateFormat ??= new Intl.DateTimeFormat("pt-BR", { day: "numeric", month: "short", year: "numeric" }));

export function formatJoinDate(time: string): string {
  const date = new Date(time);
  return Number.isNaN(date.getTime()) ? "" : joinDates().format(date);
}

/** A member without a profile is shown by the start of their id. */
export function shortUserId(userId: string): string {
  return userId.slice(0, 8);
}
