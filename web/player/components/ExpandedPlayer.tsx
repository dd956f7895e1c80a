// The full-window player: the current song large, the bar's controls at a larger size, and a
// sliding panel with the service's queue from which any downloaded song can be started.
import { Infinity as AutoplayIcon, ListMusic, Music, SkipBack, SkipForward, Volume2, VolumeX, X } from "lucide-react";
import { useEffect, useRef, useState, type CSSProperties, type ReactElement } from "react";
import { Button, IconButton, Slider } from "../../shell";
import { isDownloaded } from "../../media";
import { togglePlayPause } from "../bar/useMediaControls";
import { useAudibleState } from "../bar/useAudibleState";
import { isTypingTarget } from "../bar/usePlayerKeyboard";
import { formatDuration } from "../format";
import { skipToNext, skipToPrevious, startSongOfQueue, type RepeatMode } from "../queue/queue";
import { usePlayerStore, type QueueSong } from "../store/usePlayerStore";
import { LIT, percentLabel, PlayPauseIcon, REPEAT_LABELS, RepeatIcon } from "./controls";
import { QueueRow } from "./QueueRow";
import { Tooltip } from "./Tooltip";

export interface ExpandedPlayerProps {
  pos: number;
  duration: number;
  onSeek: (seconds: number) => void;
  onClose: () => void;
  repeat: RepeatMode;
  autoplay: boolean;
  muted: boolean;
  onCycleRepeat: () => void;
  onToggleAutoplay: () => void;
  onMute: () => void;
  onVolumeChange: (volume: number) => void;
}

const PANEL_WIDTH = 400;
const SLIDE = "300ms ease-out";
const HINT_SEPARATOR = " \u00a0·\u00a0 ";
const HINTS = ["R · repetir", "S · auto", "M · mudo", "Q · fila"];

export const trackCount = (n: number) => `${n} faixa${n === 1 ? "" : "s"}`;

/** The queue entry being played: the queue's position when it names the current song. */
export function currentQueueIndex(songs: QueueSong[], position: number | null, songId: string | undefined): number {
  if (!songId) return -1;
  if (position !== null && songs[position]?.id === songId) return position;
  return songs.findIndex((entry) => entry.id === songId);
}

/** Starts a queue entry when its file is there; a failed start leaves the player paused. */
export async function playQueueEntry(entry: QueueSong, index: number): Promise<void> {
  try {
    if (!(await isDownloaded(entry.id))) return;
    await startSongOfQueue(entry);
    const { currentPlaylist, playlistSongs } = usePlayerStore.getState();
    usePlayerStore
      .getState()
      .play(entry, currentPlaylist ? { playlist: currentPlaylist, songs: playlistSongs, position: index } : undefined);
  } catch {
    usePlayerStore.getState().pause();
  }
}

function Tipped({ label, children }: { label: string; children: ReactElement }) {
  return <Tooltip text={label}>{children}</Tooltip>;
}

export function ExpandedPlayer(props: ExpandedPlayerProps) {
  const {
    pos,
    duration,
    onSeek,
    onClose,
    repeat,
    autoplay,
    muted,
    onCycleRepeat,
    onToggleAutoplay,
    onMute,
    onVolumeChange,
  } = props;
  const song = usePlayerStore((s) => s.currentSong);
  const playlist = usePlayerStore((s) => s.currentPlaylist);
  const queue = usePlayerStore((s) => s.playlistSongs);
  const position = usePlayerStore((s) => s.playlistPosition);
  const audible = useAudibleState();
  const volume = usePlayerStore((s) => s.volume);
  const [queueOpen, setQueueOpen] = useState(false);
  const toggleQueue = useRef(() => setQueueOpen((open) => !open));

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.repeat || event.metaKey || event.ctrlKey || event.altKey || isTypingTarget(event.target)) return;
      if (event.key !== "q" && event.key !== "Q") return;
      event.preventDefault();
      toggleQueue.current();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, []);

  if (!song) return null;

  const currentIndex = currentQueueIndex(queue, position, song.id);
  return (
    <div
      data-expanded-player=""
      style={{ position: "fixed", inset: 0, zIndex: 60, overflow: "hidden", background: "#030712" }}
    >
      {song.thumbnail_url && (
        <>
          <img
            src={song.thumbnail_url}
            alt=""
            style={{
              position: "absolute",
              inset: 0,
              width: "100%",
              height: "100%",
              objectFit: "cover",
              filter: "blur(60px) saturate(140%)",
              opacity: 0.5,
              transform: "scale(1.2)",
            }}
          />
          <div
            style={{
              position: "absolute",
              inset: 0,
              background: "linear-gradient(to bottom, rgba(3,7,18,0.7), rgba(3,7,18,0.95))",
            }}
          />
        </>
      )}

      <div className="flex items-center" style={{ position: "absolute", top: 16, right: 16, gap: 8, zIndex: 3 }}>
        <Tipped label="Fila (Q)">
          <Button
            variant="ghost"
            size="sm"
            aria-label="Fila (Q)"
            aria-pressed={queueOpen}
            onClick={() => setQueueOpen((open) => !open)}
            style={queueOpen ? { color: "#60a5fa", background: "rgba(59,130,246,0.15)" } : undefined}
          >
            <ListMusic size={15} />
            Fila
            {queue.length > 0 && (
              <span style={{ fontVariantNumeric: "tabular-nums", opacity: 0.8 }}>
                {Math.max(currentIndex + 1, 1)}/{queue.length}
              </span>
            )}
          </Button>
        </Tipped>
        <Tipped label="Fechar (Esc)">
          <IconButton size="sm" label="Fechar (Esc)" onClick={onClose}>
            <X size={18} />
          </IconButton>
        </Tipped>
      </div>

      <div
        className="flex flex-col items-center justify-center"
        style={{
          position: "absolute",
          inset: 0,
          right: queueOpen ? PANEL_WIDTH + 20 : 0,
          transition: "right 300ms",
          padding: 32,
          gap: 14,
          zIndex: 1,
        }}
      >
        {song.thumbnail_url ? (
          <img
            src={song.thumbnail_url}
            alt=""
            style={{
              maxWidth: 480,
              maxHeight: 320,
              borderRadius: 16,
              objectFit: "cover",
              boxShadow: "0 20px 60px rgba(0,0,0,0.5)",
            }}
          />
        ) : (
          <div
            className="flex items-center justify-center"
            style={{
              width: 320,
              height: 240,
              borderRadius: 16,
              background: "linear-gradient(135deg, #1e3a8a, #2563eb 60%, #60a5fa)",
              color: "#dbeafe",
            }}
          >
            <Music size={72} strokeWidth={1.5} />
          </div>
        )}

        {playlist && (
          <div style={{ fontSize: 12.5, color: "#93c5fd", fontWeight: 500 }}>
            {playlist.name}
            {currentIndex >= 0 && ` · ${currentIndex + 1}/${queue.length}`}
          </div>
        )}
        <div style={{ textAlign: "center", maxWidth: 560, minWidth: 0 }}>
          <div className="truncate" style={{ fontSize: 26, fontWeight: 700, color: "#f3f4f6" }}>
            {song.title}
          </div>
          <div className="truncate" style={{ fontSize: 15, color: "#9ca3af", marginTop: 4 }}>
            {song.artist}
          </div>
        </div>

        <div style={{ width: 480 }}>
          <Slider
            min={0}
            max={duration || 1}
            step={1}
            value={pos}
            commitOnDragEnd
            onChange={onSeek}
            formatTooltip={formatDuration}
          />
          <div
            className="flex justify-between"
            style={{ fontSize: 11.5, color: "#9ca3af", fontVariantNumeric: "tabular-nums", marginTop: 4 }}
          >
            <span>{formatDuration(pos)}</span>
            <span>{formatDuration(duration)}</span>
          </div>
        </div>

        <div className="flex items-center" style={{ gap: 18 }}>
          <Tipped label="Reprodução automática (S)">
            <IconButton
              size="sm"
              label="Reprodução automática (S)"
              onClick={onToggleAutoplay}
              style={autoplay ? { color: LIT } : undefined}
            >
              <AutoplayIcon size={18} />
            </IconButton>
          </Tipped>
          <Tipped label="Anterior (←)">
            <IconButton size="md" label="Anterior (←)" onClick={() => void skipToPrevious()}>
              <SkipBack size={22} />
            </IconButton>
          </Tipped>
          <Tipped label="Play / Pause (Espaço)">
            <button
              type="button"
              aria-label="Play / Pause (Espaço)"
              onClick={togglePlayPause}
              className="hy-btn flex items-center justify-center"
              style={playDisc}
            >
              <PlayPauseIcon state={audible} size={28} />
            </button>
          </Tipped>
          <Tipped label="Próxima (→)">
            <IconButton size="md" label="Próxima (→)" onClick={() => void skipToNext()}>
              <SkipForward size={22} />
            </IconButton>
          </Tipped>
          <Tipped label={REPEAT_LABELS[repeat]}>
            <IconButton
              size="sm"
              label={REPEAT_LABELS[repeat]}
              onClick={onCycleRepeat}
              style={repeat !== "none" ? { color: LIT } : undefined}
            >
              <RepeatIcon mode={repeat} size={18} />
            </IconButton>
          </Tipped>
        </div>

        <div className="flex items-center" style={{ gap: 10 }}>
          <Tipped label="Mudo (M)">
            <IconButton size="sm" label="Mudo (M)" onClick={onMute}>
              {muted ? <VolumeX size={17} /> : <Volume2 size={17} />}
            </IconButton>
          </Tipped>
          <Slider
            value={muted ? 0 : volume}
            onChange={onVolumeChange}
            formatTooltip={percentLabel}
            style={{ width: 140 }}
          />
        </div>

        <div style={{ fontSize: 11, color: "#6b7280", whiteSpace: "pre" }}>{HINTS.join(HINT_SEPARATOR)}</div>
      </div>

      {queueOpen && (
        <div
          data-queue-backdrop=""
          onClick={() => setQueueOpen(false)}
          style={{ position: "absolute", inset: 0, zIndex: 2 }}
        />
      )}

      <aside
        data-queue-panel=""
        aria-hidden={!queueOpen}
        className="flex flex-col"
        style={{
          position: "absolute",
          top: 0,
          right: 0,
          bottom: 0,
          width: PANEL_WIDTH,
          zIndex: 2,
          transform: queueOpen ? "translateX(0)" : "translateX(100%)",
          transition: `transform ${SLIDE}`,
          background: "rgba(10,12,24,0.82)",
          backdropFilter: "blur(24px)",
          WebkitBackdropFilter: "blur(24px)",
          borderLeft: "1px solid rgba(255,255,255,0.06)",
        }}
      >
        <div style={{ padding: "64px 20px 14px" }}>
          <div style={{ fontSize: 11, letterSpacing: "0.12em", fontWeight: 600, color: "#6b7280" }}>FILA</div>
          <div className="truncate" style={{ fontSize: 16, fontWeight: 600, color: "#f3f4f6", marginTop: 4 }}>
            {playlist?.name ?? "Sem culto ativo"}
          </div>
          <div style={{ fontSize: 12, color: "#9ca3af", marginTop: 2 }}>{trackCount(queue.length)}</div>
        </div>
        <div className="styled-scroll" style={{ flex: 1, overflowY: "auto", padding: "0 8px 16px" }}>
          {queue.map((entry, index) => (
            <QueueRow
              key={`${entry.section_id ?? ""}:${entry.id}:${index}`}
              song={entry}
              displayIdx={index}
              isCurrent={index === currentIndex}
              onPlay={() => void playQueueEntry(entry, index)}
            />
          ))}
        </div>
      </aside>
    </div>
  );
}

const playDisc: CSSProperties = {
  width: 72,
  height: 72,
  borderRadius: "50%",
  border: "none",
  cursor: "pointer",
  background: "#2563eb",
  color: "#fff",
  boxShadow: "0 10px 30px rgba(37,99,235,0.45)",
  "--hy-hover-bg": "#1d4ed8",
} as CSSProperties;
