import { Loader2, Pause, Play, TriangleAlert, Volume2, VolumeX } from "lucide-react";
import { useState } from "react";
import type { YoutubeSearchResult } from "../../media";
import { Button, IconButton, Slider } from "../../shell";
import { formatSearchDuration } from "../addSong/formatSearchDuration";
import type { PreviewControls } from "./usePreview";

export function PreviewBar({ preview, result }: { preview: PreviewControls; result: YoutubeSearchResult }) {
  const { state } = preview;
  const [hovered, setHovered] = useState(false);
  const [dragging, setDragging] = useState(false);
  if (state.error) {
    return (
      <div style={{ padding: "8px 12px", fontSize: 12.5, color: "#f87171" }}>
        Não foi possível carregar a pré-escuta.
      </div>
    );
  }
  const unfolded = hovered || dragging;
  const known = state.duration > 0;
  return (
    <div
      className="flex items-center"
      data-preview-bar=""
      style={{ gap: 10, padding: "8px 12px", borderRadius: 10, background: "rgba(37,99,235,0.1)" }}
    >
      <IconButton
        label={state.playing ? "Pausar prévia" : "Tocar prévia"}
        variant="primary"
        size="sm"
        onClick={() => preview.requestPreview(result)}
        style={{ borderRadius: 9999 }}
      >
        {state.loading ? (
          <Loader2 size={14} className="animate-spin" />
        ) : state.playing ? (
          <Pause size={14} />
        ) : (
          <Play size={14} />
        )}
      </IconButton>
      <div className="flex-1">
        <div
          className="flex justify-between"
          style={{ fontSize: 11, color: "#9ca3af", fontVariantNumeric: "tabular-nums" }}
        >
          <span>{formatSearchDuration(state.position)}</span>
          <span>{known ? formatSearchDuration(state.duration) : "--:--"}</span>
        </div>
        <Slider
          thin
          min={0}
          max={known ? state.duration : 1}
          step={1}
          value={state.position}
          buffered={state.bufferedEnd}
          formatTooltip={(v) => formatSearchDuration(v)}
          onChange={(v) => preview.seek(v)}
        />
      </div>
      <div
        className="flex items-center"
        onMouseEnter={() => setHovered(true)}
        onMouseLeave={() => setHovered(false)}
        onFocus={() => setHovered(true)}
        onBlur={() => setHovered(false)}
      >
        <IconButton label={state.muted ? "Ativar som" : "Silenciar"} size="sm" onClick={preview.toggleMute}>
          {state.muted || state.volume === 0 ? <VolumeX size={14} /> : <Volume2 size={14} />}
        </IconButton>
        <div
          style={{
            width: unfolded ? 76 : 0,
            overflow: "hidden",
            transition: unfolded ? "width 200ms" : "width 700ms 300ms",
          }}
        >
          <Slider
            thin
            min={0}
            max={1}
            step={0.01}
            value={state.muted ? 0 : state.volume}
            formatTooltip={(v) => `${Math.round(v * 100)}%`}
            onDragChange={setDragging}
            onChange={preview.setVolume}
            style={{ width: 76 }}
          />
        </div>
      </div>
    </div>
  );
}

export function PreviewConflictBox({ preview }: { preview: PreviewControls }) {
  return (
    <div
      onClick={(event) => event.stopPropagation()}
      style={{
        padding: "10px 12px",
        borderRadius: 10,
        background: "rgba(217,119,6,0.12)",
        border: "1px solid rgba(245,158,11,0.35)",
      }}
    >
      <div className="flex" style={{ gap: 8 }}>
        <TriangleAlert size={15} color="#fbbf24" style={{ flexShrink: 0, marginTop: 1 }} />
        <div>
          <div style={{ fontSize: 12.5, fontWeight: 600, color: "#fde68a" }}>Há música tocando no player principal</div>
          <div style={{ fontSize: 12, color: "#fcd34d" }}>Ouvir esta prévia vai pausar o que está tocando agora.</div>
        </div>
      </div>
      <div className="flex justify-end" style={{ gap: 8, marginTop: 8 }}>
        <Button size="sm" variant="secondary" onClick={preview.pauseMainAndPreview}>
          Pausar player principal
        </Button>
        <Button size="sm" autoFocus onClick={preview.dismissConflict}>
          Continuar tocando
        </Button>
      </div>
    </div>
  );
}
