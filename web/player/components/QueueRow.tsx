// One entry of the expanded player's queue panel.
import { Music, Play } from "lucide-react";
import { useState } from "react";
import { formatDuration } from "../format";
import type { QueueSong } from "../store/usePlayerStore";

export interface QueueRowProps {
  song: QueueSong;
  displayIdx: number;
  isCurrent: boolean;
  onPlay: () => void;
}

export const UNKNOWN_DURATION = "--:--";

export function QueueRow({ song, displayIdx, isCurrent, onPlay }: QueueRowProps) {
  const [hover, setHover] = useState(false);
  return (
    <div
      data-queue-row=""
      data-current={isCurrent ? "" : undefined}
      className="flex items-center"
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        gap: 10,
        padding: "7px 12px 7px 0",
        borderRadius: 10,
        background: isCurrent ? "rgba(59,130,246,0.12)" : hover ? "rgba(255,255,255,0.04)" : "transparent",
        border: `1px solid ${isCurrent ? "rgba(59,130,246,0.4)" : "transparent"}`,
      }}
    >
      <span style={{ width: 20, flexShrink: 0 }} />
      <span
        style={{
          width: 18,
          flexShrink: 0,
          textAlign: "right",
          fontSize: 12,
          color: isCurrent ? "#60a5fa" : "#6b7280",
          fontVariantNumeric: "tabular-nums",
        }}
      >
        {displayIdx + 1}
      </span>
      <div
        style={{
          position: "relative",
          width: 36,
          height: 36,
          flexShrink: 0,
          borderRadius: 6,
          overflow: "hidden",
          background: "linear-gradient(135deg, #1e3a8a, #2563eb)",
          color: "#dbeafe",
        }}
        className="flex items-center justify-center"
      >
        {song.thumbnail_url ? (
          <img src={song.thumbnail_url} alt="" style={{ width: "100%", height: "100%", objectFit: "cover" }} />
        ) : (
          <Music size={16} />
        )}
        {!isCurrent && hover && (
          <button
            type="button"
            aria-label="Tocar agora"
            title="Tocar agora"
            onClick={onPlay}
            className="flex items-center justify-center"
            style={{
              position: "absolute",
              inset: 0,
              margin: "auto",
              width: 26,
              height: 26,
              borderRadius: "50%",
              border: "none",
              cursor: "pointer",
              background: "#2563eb",
              color: "#fff",
            }}
          >
            <Play size={12} fill="currentColor" style={{ marginLeft: 1 }} />
          </button>
        )}
      </div>
      <div style={{ flex: 1, minWidth: 0 }}>
        <div className="truncate" style={{ fontSize: 13, fontWeight: 600, color: isCurrent ? "#93c5fd" : "#e5e7eb" }}>
          {song.title}
        </div>
        <div className="truncate" style={{ fontSize: 11.5, color: "#9ca3af" }}>
          {song.artist}
        </div>
      </div>
      <span style={{ fontSize: 11.5, color: "#6b7280", fontVariantNumeric: "tabular-nums", flexShrink: 0 }}>
        {song.duration_seconds ? formatDuration(song.duration_seconds) : UNKNOWN_DURATION}
      </span>
    </div>
  );
}
