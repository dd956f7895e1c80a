// The player's control strip at the bottom of the layout. It stays mounted with the layout and
// draws itself only while a song is current; its effects (poll, played mark, keys, media keys,
// media session, wake lock) run all the time it is mounted.
import { Infinity as AutoplayIcon, Maximize2, Music, SkipBack, SkipForward, Volume2, VolumeX } from "lucide-react";
import { useEffect, useState, type CSSProperties } from "react";
import { IconButton, Slider } from "../../shell";
import { usePlayedMark } from "../bar/usePlayedMark";
import { usePlayerKeyboard } from "../bar/usePlayerKeyboard";
import { usePositionPoll } from "../bar/usePositionPoll";
import { seekAndShow, togglePlayPause, useMediaControls, useVolume } from "../bar/useMediaControls";
import { useAudibleState } from "../bar/useAudibleState";
import { useSessionEffects } from "../bar/useSessionEffects";
import { warmUpAudio } from "../engine/warmUp";
import { formatDuration } from "../format";
import {
  nextRepeatMode,
  setAutoplayEnabled,
  setRepeatMode,
  skipToNext,
  skipToPrevious,
  type RepeatMode,
} from "../queue/queue";
import { usePlayerStore } from "../store/usePlayerStore";
import { LIT, percentLabel, PlayPauseIcon, REPEAT_LABELS, RepeatIcon } from "./controls";
import { ExpandedPlayer } from "./ExpandedPlayer";

const DIM = 0.55;
/** How long after the bar mounts the media stack is started, so that the program's start is not held up. */
const WARM_AFTER_MS = 1000;

function toggleStyle(on: boolean): CSSProperties {
  return on ? { color: LIT } : { opacity: DIM };
}

export function PlayerBar() {
  const song = usePlayerStore((s) => s.currentSong);
  const audible = useAudibleState();
  const volume = usePlayerStore((s) => s.volume);
  const autoplay = usePlayerStore((s) => s.autoplay);

  const [expanded, setExpanded] = useState(false);
  const [repeat, setRepeat] = useState<RepeatMode>("none");
  const [pictureHover, setPictureHover] = useState(false);
  const { shownPosition, shownDuration, setShownPosition } = usePositionPoll();
  const { muted, toggleMute, changeVolume } = useVolume();

  // The media stack starts just after the program's start, not at the first song.
  useEffect(() => {
    const timer = window.setTimeout(warmUpAudio, WARM_AFTER_MS);
    return () => window.clearTimeout(timer);
  }, []);
  useEffect(() => setRepeatMode(repeat), [repeat]);
  useEffect(() => setAutoplayEnabled(autoplay), [autoplay]);

  const seekTo = (seconds: number) => seekAndShow(seconds, setShownPosition);
  const cycleRepeat = () => setRepeat((mode) => nextRepeatMode(mode));
  const toggleAutoplay = () => usePlayerStore.getState().setAutoplay(!usePlayerStore.getState().autoplay);

  usePlayedMark(shownPosition, shownDuration);
  useSessionEffects();
  useMediaControls(seekTo);
  usePlayerKeyboard({
    expanded,
    setExpanded,
    togglePlayPause,
    seekTo,
    changeVolume,
    toggleMute,
    cycleRepeat,
    toggleAutoplay,
  });

  if (!song) return null;

  const shownVolume = muted ? 0 : volume;
  return (
    <>
      <div
        data-player-bar=""
        className="flex items-center"
        style={{
          height: 72,
          flexShrink: 0,
          padding: "0 16px",
          gap: 16,
          background: "rgba(12,12,22,0.96)",
          borderTop: "1px solid rgba(255,255,255,0.06)",
        }}
      >
        <div className="flex items-center" style={{ width: 280, minWidth: 0, gap: 12, flexShrink: 0 }}>
          <div
            data-player-picture=""
            className="flex items-center justify-center"
            onClick={() => setExpanded(true)}
            onMouseEnter={() => setPictureHover(true)}
            onMouseLeave={() => setPictureHover(false)}
            style={{
              position: "relative",
              width: 44,
              height: 44,
              flexShrink: 0,
              borderRadius: 8,
              overflow: "hidden",
              cursor: "pointer",
              background: "linear-gradient(135deg, #1e3a8a, #2563eb)",
              color: "#dbeafe",
            }}
          >
            {song.thumbnail_url ? (
              <img src={song.thumbnail_url} alt="" style={{ width: "100%", height: "100%", objectFit: "cover" }} />
            ) : (
              <Music size={20} />
            )}
            {pictureHover && (
              <span
                className="flex items-center justify-center"
                style={{ position: "absolute", inset: 0, background: "rgba(0,0,0,0.5)", color: "#fff" }}
              >
                <Maximize2 size={16} />
              </span>
            )}
          </div>
          <div style={{ minWidth: 0 }}>
            <div className="truncate" style={{ fontSize: 13.5, fontWeight: 600, color: "#f3f4f6" }}>
              {song.title}
            </div>
            <div className="truncate" style={{ fontSize: 12, color: "#9ca3af" }}>
              {song.artist}
            </div>
          </div>
        </div>

        <div className="flex flex-col items-center" style={{ flex: 1, minWidth: 0, gap: 2 }}>
          <div className="flex items-center" style={{ gap: 6 }}>
            <IconButton
              size="sm"
              label="Reprodução automática (S)"
              title="Reprodução automática (S)"
              onClick={toggleAutoplay}
              style={toggleStyle(autoplay)}
            >
              <AutoplayIcon size={16} />
            </IconButton>
            <IconButton
              size="sm"
              label="Anterior (←)"
              title="Anterior (←)"
              onClick={() => void skipToPrevious()}
              style={{ opacity: DIM }}
            >
              <SkipBack size={16} />
            </IconButton>
            <IconButton
              size="sm"
              label="Play/Pause (Espaço)"
              title="Play/Pause (Espaço)"
              onClick={togglePlayPause}
              style={{ width: 36, height: 36 }}
            >
              <span
                className="flex items-center justify-center"
                style={{ width: 36, height: 36, borderRadius: "50%", background: "#fff", color: "#0b0b14" }}
              >
                <PlayPauseIcon state={audible} size={16} />
              </span>
            </IconButton>
            <IconButton
              size="sm"
              label="Próxima (→)"
              title="Próxima (→)"
              onClick={() => void skipToNext()}
              style={{ opacity: DIM }}
            >
              <SkipForward size={16} />
            </IconButton>
            <IconButton
              size="sm"
              label={REPEAT_LABELS[repeat]}
              title={REPEAT_LABELS[repeat]}
              onClick={cycleRepeat}
              style={toggleStyle(repeat !== "none")}
            >
              <RepeatIcon mode={repeat} size={16} />
            </IconButton>
          </div>
          <div className="flex items-center" style={{ width: "100%", maxWidth: 560, gap: 10 }}>
            <span style={timeStyle}>{formatDuration(shownPosition)}</span>
            <Slider
              thin
              min={0}
              max={shownDuration || 1}
              step={1}
              value={shownPosition}
              commitOnDragEnd
              onChange={seekTo}
              formatTooltip={formatDuration}
              style={{ flex: 1 }}
            />
            <span style={timeStyle}>{formatDuration(shownDuration)}</span>
          </div>
        </div>

        <div className="flex items-center justify-end" style={{ width: 200, gap: 6, flexShrink: 0 }}>
          <IconButton size="sm" label="Mudo (M)" title="Mudo (M)" onClick={toggleMute} style={{ opacity: DIM }}>
            {muted ? <VolumeX size={16} /> : <Volume2 size={16} />}
          </IconButton>
          <Slider value={shownVolume} onChange={changeVolume} formatTooltip={percentLabel} style={{ width: 88 }} />
          <IconButton
            size="sm"
            label="Expandir (F)"
            title="Expandir (F)"
            onClick={() => setExpanded(true)}
            style={{ opacity: DIM }}
          >
            <Maximize2 size={16} />
          </IconButton>
        </div>
      </div>
      {expanded && (
        <ExpandedPlayer
          pos={shownPosition}
          duration={shownDuration}
          onSeek={seekTo}
          onClose={() => setExpanded(false)}
          repeat={repeat}
          autoplay={autoplay}
          muted={muted}
          onCycleRepeat={cycleRepeat}
          onToggleAutoplay={toggleAutoplay}
          onMute={toggleMute}
          onVolumeChange={changeVolume}
        />
      )}
    </>
  );
}

const timeStyle: CSSProperties = {
  fontSize: 11,
  color: "#9ca3af",
  fontVariantNumeric: "tabular-nums",
  minWidth: 36,
  textAlign: "center",
};
