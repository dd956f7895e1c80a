// How a song's type and backup state are drawn on its card.
import { Headphones, Mic, Music, WavesHorizontal, type LucideIcon } from "lucide-react";
import type { BackupStatus, SongType } from "../core";

export interface BackupBadge {
  color: string;
  title: string;
}

/** The dot by backup status; "uploaded" (and any unknown value) has none. */
export const BACKUP_BADGES: Partial<Record<BackupStatus | string, BackupBadge>> = {
  pending: { color: "#fbbf24", title: "Sem backup ainda" },
  failed: { color: "#ef4444", title: "Backup falhou — vai tentar de novo" },
  no_account: { color: "#71717a", title: "Drive não configurado" },
};

export interface SongTypeBadgeLook {
  label: string;
  color: string;
  icon: LucideIcon;
}

export const SONG_TYPE_BADGES: Record<SongType, SongTypeBadgeLook> = {
  normal: { label: "Normal", color: "#9ca3af", icon: Music },
  playback: { label: "Playback", color: "#60a5fa", icon: Headphones },
  instrumental: { label: "Instrumental", color: "#a78bfa", icon: Music },
  vs: { label: "VS", color: "#fb923c", icon: Mic },
  fundo: { label: "Fundo Musical", color: "#2dd4bf", icon: WavesHorizontal },
};

/** A type outside the five known ones is drawn as "Normal". */
export function songTypeBadge(type: string | null | undefined): SongTypeBadgeLook {
  return SONG_TYPE_BADGES[(type ?? "normal") as SongType] ?? SONG_TYPE_BADGES.normal;
}
