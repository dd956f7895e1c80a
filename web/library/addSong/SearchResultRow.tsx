// One result of the video search: its picture, title, channel and length; a press or Enter adds
// it, and its own button previews it.
import { Loader2, Music, Play, Square } from "lucide-react";
import { useRef, useState, type KeyboardEvent } from "react";
import type { YoutubeSearchResult } from "../../media";
import { formatSearchDuration } from "./formatSearchDuration";
import { thumbnailForVideo } from "./videoThumbnail";

export interface SearchResultRowProps {
  result: YoutubeSearchResult;
  loading: boolean;
  onClick: () => void;
  onPreview: () => void;
  isPreviewing: boolean;
  isPreviewLoading: boolean;
  isPreviewPlaying: boolean;
}

export function SearchResultRow({
  result,
  loading,
  onClick,
  onPreview,
  isPreviewing,
  isPreviewLoading,
  isPreviewPlaying,
}: SearchResultRowProps) {
  const [pictureFailed, setPictureFailed] = useState(false);
  const activate = (event: KeyboardEvent) => {
    // Keys pressed on the preview button are that button's own: they preview, not add.
    if (event.target !== event.currentTarget) return;
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    if (!loading) onClick();
  };
  const pictureRef = useRef<HTMLImageElement>(null);
  return (
    <div
      role="button"
      tabIndex={0}
      data-result-id={result.id}
      onClick={() => !loading && onClick()}
      onKeyDown={activate}
      className="group flex items-center hover:bg-white/5"
      style={{
        gap: 10,
        padding: 6,
        borderRadius: 10,
        opacity: loading ? 0.6 : 1,
        cursor: loading ? "default" : "pointer",
      }}
    >
      <div
        className="relative shrink-0 overflow-hidden"
        style={{ width: 56, height: 36, borderRadius: 6, background: "linear-gradient(135deg,#1e3a8a,#2563eb)" }}
      >
        <span className="absolute inset-0 flex items-center justify-center">
          <Music size={14} color="#bfdbfe" />
        </span>
        {!pictureFailed && (
          <img
            ref={pictureRef}
            src={thumbnailForVideo(result.id)}
            alt=""
            onError={() => setPictureFailed(true)}
            className="relative"
            style={{ width: 56, height: 36, objectFit: "cover" }}
          />
        )}
      </div>
      <div className="min-w-0 flex-1">
        <div style={{ fontSize: 13, fontWeight: 600, color: "#f3f4f6" }}>{result.title}</div>
        <div className="truncate" style={{ fontSize: 11.5, color: "#9ca3af" }}>
          {result.channel}
        </div>
      </div>
      {result.duration > 0 && (
        <span style={{ fontSize: 11, color: "#9ca3af", fontVariantNumeric: "tabular-nums" }}>
          {formatSearchDuration(result.duration)}
        </span>
      )}
      <button
        type="button"
        aria-label={isPreviewPlaying ? "Pausar prévia" : "Ouvir prévia"}
        onClick={(event) => {
          event.stopPropagation();
          if (!loading) onPreview();
        }}
        className={`flex shrink-0 items-center justify-center ${isPreviewing ? "opacity-100" : "opacity-0 focus-visible:opacity-100 group-hover:opacity-100"}`}
        style={{ width: 26, height: 26, borderRadius: 9999, border: "none", background: "#2563eb", color: "#fff" }}
      >
        {isPreviewLoading ? (
          <Loader2 size={12} className="animate-spin" />
        ) : isPreviewPlaying ? (
          <Square size={10} fill="#fff" />
        ) : (
          <Play size={11} fill="#fff" />
        )}
      </button>
    </div>
  );
}
