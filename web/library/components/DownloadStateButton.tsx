// The download overlay of a song's thumbnail: one button whose four badges cross-fade by state
// (only the badge of the state, and one that is fading out, are drawn).
import { Check, Clock, CloudDownload, X } from "lucide-react";
import type { CSSProperties, MouseEvent } from "react";
import { ProgressRing } from "./ProgressRing";
import { useBadgeLayers } from "./useBadgeLayers";

export type DownloadButtonState = "not_downloaded" | "queued" | "downloading" | "completed";

export interface DownloadStateButtonProps {
  state: DownloadButtonState;
  progress?: number;
  onDownload?: () => void;
  onCancel?: () => void;
  online?: boolean;
  compact?: boolean;
  alert?: boolean;
}

const LABELS: Record<DownloadButtonState, string> = {
  not_downloaded: "Baixar pro dispositivo",
  queued: "Remover da fila",
  downloading: "Cancelar download",
  completed: "Download concluído",
};

const LAYER_ORDER: readonly DownloadButtonState[] = ["not_downloaded", "queued", "downloading", "completed"];

export function DownloadStateButton({
  state,
  progress = 0,
  onDownload,
  onCancel,
  online = true,
  compact = false,
  alert = false,
}: DownloadStateButtonProps) {
  const blocked = state === "not_downloaded" && !online;
  const icon = compact ? 10 : 14;
  const ring = compact ? 16 : 22;
  const disc: CSSProperties | undefined = compact
    ? { width: 16, height: 16, transform: "translate(11px, 11px)" }
    : undefined;
  const showAlert = alert && state === "not_downloaded";

  const onClick = (event: MouseEvent) => {
    event.stopPropagation();
    if (blocked) return;
    if (state === "not_downloaded") onDownload?.();
    else if (state === "queued" || state === "downloading") onCancel?.();
  };

  const layers = useBadgeLayers(state === "not_downloaded" && alert ? null : state, LAYER_ORDER);
  const badge = (key: DownloadButtonState) => {
    switch (key) {
      case "not_downloaded":
        return (
          <span
            className="download-badge absolute flex items-center justify-center"
            style={{
              ...disc,
              borderRadius: 9999,
              background: blocked ? "#4b5563" : "#2563eb",
              opacity: blocked ? 0.6 : undefined,
            }}
          >
            <CloudDownload size={icon} color={blocked ? "#9ca3af" : "#fff"} />
          </span>
        );
      case "queued":
        return (
          <span
            className="cancel-queue-badge absolute flex items-center justify-center"
            style={{ ...disc, borderRadius: 9999, background: "#374151" }}
          >
            <Clock size={icon} color="#d1d5db" className="cancel-icon-default absolute" />
            <X size={icon} color="#fff" className="cancel-icon-hover absolute" />
          </span>
        );
      case "downloading":
        return (
          <span
            className="downloading-badge absolute flex items-center justify-center"
            style={{ ...disc, borderRadius: 9999, background: "#111827" }}
          >
            <span className="absolute inset-0 flex items-center justify-center">
              <ProgressRing progress={progress} size={ring} />
            </span>
            <span
              className="downloading-icon-default relative"
              style={{
                fontSize: compact ? 6 : 7,
                fontWeight: 700,
                color: "#60a5fa",
                fontVariantNumeric: "tabular-nums",
              }}
            >
              {Math.round(progress * 100)}
            </span>
            <X size={icon} color="#fff" className="downloading-icon-hover absolute" />
          </span>
        );
      case "completed":
        return (
          <span
            className={`completed-badge${compact ? " compact" : ""} absolute flex items-center justify-center`}
            style={{ borderRadius: 9999, background: "#16a34a" }}
          >
            <Check size={icon} color="#fff" strokeWidth={3} />
          </span>
        );
    }
  };

  return (
    <button
      type="button"
      className="group/thumb absolute inset-0 flex items-center justify-center"
      style={{
        borderRadius: "inherit",
        border: "none",
        padding: 0,
        background: "transparent",
        cursor: blocked || state === "completed" ? "default" : "pointer",
      }}
      disabled={blocked || state === "completed"}
      aria-label={blocked ? "Sem conexão — não é possível baixar" : LABELS[state]}
      title={blocked ? "Sem conexão" : undefined}
      data-download-state={state}
      onClick={onClick}
    >
      {state !== "completed" && !blocked && (
        <span
          className="absolute inset-0 opacity-0 group-hover/thumb:opacity-100"
          style={{
            borderRadius: "inherit",
            background: "linear-gradient(to bottom, rgba(0,0,0,0.05), rgba(0,0,0,0.55))",
            transition: "opacity 0.15s",
          }}
        />
      )}
      {/* The alert dims the thumbnail; its owner blurs the picture itself: a backdrop filter in each
          of a hundred rows costs every frame of the page tens of milliseconds to paint. */}
      {showAlert && (
        <span
          className="absolute inset-0 flex items-center justify-center"
          style={{ borderRadius: "inherit", background: "rgba(0,0,0,0.55)" }}
        >
          <CloudDownload size={compact ? 14 : 18} color={online ? "#fca5a5" : "#9ca3af"} />
        </span>
      )}
      {layers.map(({ key, visible }) => (
        <span key={key} className={visible ? "badge-layer-visible" : "badge-layer-hidden"}>
          {badge(key)}
        </span>
      ))}
    </button>
  );
}
