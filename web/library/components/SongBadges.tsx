import { Music, Pause, Play } from "lucide-react";
import type { MouseEvent } from "react";
import { BACKUP_BADGES, songTypeBadge } from "../songBadges";

export function BackupStatusBadge({ status }: { status: string | null | undefined }) {
  const badge = status ? BACKUP_BADGES[status] : undefined;
  if (!badge) return null;
  return (
    <span
      title={badge.title}
      data-backup-badge={status}
      className="absolute"
      style={{
        top: -3,
        right: -3,
        width: 10,
        height: 10,
        borderRadius: 9999,
        background: badge.color,
        border: "2px solid #0b0f17",
      }}
    />
  );
}

export function SongTypeBadge({ type }: { type: string | null | undefined }) {
  const look = songTypeBadge(type);
  const Icon = look.icon;
  return (
    <span
      className="inline-flex shrink-0 items-center uppercase"
      style={{
        gap: 3,
        padding: "1px 6px",
        borderRadius: 9999,
        fontSize: 10,
        fontWeight: 700,
        color: look.color,
        background: `${look.color}33`,
        border: `1px solid ${look.color}66`,
      }}
    >
      <Icon size={9} />
      {look.label}
    </span>
  );
}

export interface PlayButtonProps {
  isCurrentlyPlaying: boolean;
  onClick: () => void;
  disabled?: boolean;
}

export function PlayButton({ isCurrentlyPlaying, onClick, disabled }: PlayButtonProps) {
  const click = (event: MouseEvent) => {
    event.stopPropagation();
    if (!disabled) onClick();
  };
  return (
    <button
      type="button"
      aria-label={isCurrentlyPlaying ? "Pausar" : "Tocar"}
      disabled={disabled}
      onClick={click}
      className={`absolute inset-0 flex items-center justify-center ${isCurrentlyPlaying ? "opacity-100" : "opacity-0 group-hover:opacity-100"}`}
      style={{
        borderRadius: "inherit",
        border: "none",
        background: "rgba(0,0,0,0.4)",
        transition: "opacity 0.15s",
        cursor: disabled ? "default" : "pointer",
      }}
    >
      <span
        className="flex items-center justify-center"
        style={{ width: 36, height: 36, borderRadius: 9999, background: isCurrentlyPlaying ? "#2563eb" : "#fff" }}
      >
        {isCurrentlyPlaying ? (
          <Pause size={16} color="#fff" fill="#fff" />
        ) : (
          <Play size={16} color="#111827" fill="#111827" style={{ marginLeft: 2 }} />
        )}
      </span>
    </button>
  );
}

export function ThumbnailPlaceholder({ size }: { size: number }) {
  return (
    <span
      className="flex items-center justify-center"
      style={{ width: size, height: size, background: "linear-gradient(135deg,#1e3a8a,#2563eb)" }}
    >
      <Music size={size / 2.6} color="#93c5fd" />
    </span>
  );
}
