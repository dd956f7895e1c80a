// The floating panel at the lower right that shows the download queue: a one-line summary, and
// on demand the songs with their state, a retry button for a failed song and a cancel button.
import { ChevronDown, ChevronUp, CircleAlert, Download, RotateCcw, X } from "lucide-react";
import { Fragment, useEffect, useState, type CSSProperties, type ReactNode } from "react";
import { IconButton } from "../../shell";
import { useDownloadQueueStore } from "../downloadQueue";
import { selectDownloadSummary, type DownloadSummaryEntry } from "../downloadViews";

export const DOCK_EXIT_MS = 200;

const RED = "#f87171";
const BLUE = "#60a5fa";
const AMBER = "#fbbf24";
const GREY = "#9ca3af";

const rowButton: CSSProperties = { width: 20, height: 20, borderRadius: 4 };
const percent = (fraction: number) => `${Math.round(fraction * 100)}%`;

export function DownloadsDockRow({ entry }: { entry: DownloadSummaryEntry }) {
  const { retry, cancel } = useDownloadQueueStore.getState();
  const title = entry.title || `${entry.songId.slice(0, 8)}…`;
  const showError = (entry.state === "error" || entry.state === "retrying") && !!entry.error;

  let badge: ReactNode;
  if (entry.state === "downloading")
    badge = <span style={{ color: BLUE, flexShrink: 0 }}>{percent(entry.progress)}</span>;
  else if (entry.state === "queued") badge = <span style={{ color: AMBER, flexShrink: 0 }}>na fila</span>;
  else if (entry.state === "retrying")
    badge = <span style={{ color: AMBER, flexShrink: 0 }}>retry {entry.retryCount}/3</span>;
  else
    badge = (
      <IconButton
        label="Tentar de novo"
        variant="danger"
        size="sm"
        style={rowButton}
        onClick={() => retry(entry.songId)}
      >
        <RotateCcw size={12} color={RED} />
      </IconButton>
    );

  return (
    <div
      className="animate-dock-item-in"
      data-song-id={entry.songId}
      style={{
        padding: "8px 12px",
        fontSize: 11.5,
        color: "#d1d5db",
        borderBottom: "1px solid rgba(255,255,255,0.04)",
      }}
    >
      <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
        <span
          title={entry.title || entry.songId}
          style={{ flex: 1, minWidth: 0, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}
        >
          <span style={{ color: GREY, marginRight: 6 }}>♪</span>
          {title}
        </span>
        {badge}
        <IconButton label="Cancelar" size="sm" style={rowButton} onClick={() => cancel(entry.songId)}>
          <X size={12} color={GREY} />
        </IconButton>
      </div>
      {showError && (
        <div
          title={entry.error}
          style={{
            fontSize: 10.5,
            color: entry.state === "error" ? "#fca5a5" : "#fcd34d",
            paddingLeft: 16,
            overflowWrap: "anywhere",
            lineHeight: 1.35,
          }}
        >
          {entry.error}
        </div>
      )}
    </div>
  );
}

export function DownloadsDock() {
  const summary = useDownloadQueueStore(selectDownloadSummary);
  const total = summary.downloading + summary.queued + summary.retrying + summary.failed;
  const active = total > 0;
  const [expanded, setExpanded] = useState(false);
  const [visible, setVisible] = useState(active);
  const [leaving, setLeaving] = useState(false);

  useEffect(() => {
    if (active) {
      setVisible(true);
      setLeaving(false);
      return;
    }
    if (!visible) return;
    setLeaving(true);
    const timer = setTimeout(() => {
      setVisible(false);
      setLeaving(false);
    }, DOCK_EXIT_MS);
    return () => clearTimeout(timer);
    // A change between an empty and a busy queue starts or stops the exit; the end of the exit
    // (no longer visible) starts nothing.
  }, [active, visible]);

  if (!visible) return null;
  const anyFailed = summary.failed > 0;

  const parts: ReactNode[] = [];
  if (summary.downloading > 0)
    parts.push(
      <strong key="downloading" style={{ color: "#fff" }}>
        {summary.downloading} baixando
      </strong>,
    );
  if (summary.queued > 0) parts.push(<span key="queued">{summary.queued} na fila</span>);
  if (summary.retrying > 0) parts.push(<span key="retrying">{summary.retrying} tentando</span>);
  if (anyFailed)
    parts.push(
      <span key="failed" style={{ color: RED, display: "inline-flex", alignItems: "center", gap: 3 }}>
        <CircleAlert size={11} />
        {summary.failed} falhou
      </span>,
    );

  return (
    <section
      role="region"
      aria-label="Downloads em andamento"
      className={leaving ? "animate-dock-out" : "animate-dock-in"}
      style={{
        position: "fixed",
        bottom: 88,
        right: 16,
        zIndex: 40,
        minWidth: 280,
        maxWidth: 360,
        background: "#0f1218",
        border: `1px solid ${anyFailed ? "rgba(239,68,68,0.3)" : "rgba(96,165,250,0.25)"}`,
        borderRadius: 10,
        boxShadow: "0 12px 32px -8px rgba(0,0,0,0.5)",
        overflow: "hidden",
      }}
    >
      <button
        type="button"
        className="hy-btn"
        aria-expanded={expanded}
        onClick={() => setExpanded((open) => !open)}
        style={
          {
            width: "100%",
            display: "flex",
            alignItems: "center",
            gap: 8,
            padding: "8px 12px",
            fontSize: 12,
            color: "#e5e7eb",
            background: "transparent",
            border: "none",
            cursor: "pointer",
            transition: "background 0.15s",
            "--hy-hover-bg": "rgba(255,255,255,0.06)",
          } as CSSProperties
        }
      >
        <Download
          size={13}
          color={anyFailed ? RED : BLUE}
          className={summary.downloading > 0 ? "animate-pulse-light" : undefined}
          style={{ flexShrink: 0 }}
        />
        <span aria-live="polite" style={{ flex: 1, minWidth: 0, textAlign: "left" }}>
          {parts.map((part, i) => (
            <Fragment key={i}>
              {i > 0 && " · "}
              {part}
            </Fragment>
          ))}
        </span>
        {summary.downloading > 0 && (
          <span
            role="progressbar"
            aria-valuenow={Math.round(summary.totalProgress * 100)}
            aria-valuemin={0}
            aria-valuemax={100}
            style={{
              width: 40,
              height: 3,
              borderRadius: 2,
              background: "rgba(96,165,250,0.15)",
              overflow: "hidden",
              flexShrink: 0,
            }}
          >
            <span
              style={{
                display: "block",
                height: "100%",
                width: percent(summary.totalProgress),
                background: BLUE,
                transition: "width 0.35s",
              }}
            />
          </span>
        )}
        {expanded ? (
          <ChevronDown size={13} style={{ opacity: 0.5, flexShrink: 0 }} />
        ) : (
          <ChevronUp size={13} style={{ opacity: 0.5, flexShrink: 0 }} />
        )}
      </button>
      {expanded && (
        <div
          className="styled-scroll animate-dock-list-in"
          style={{ borderTop: "1px solid rgba(255,255,255,0.08)", maxHeight: 240, overflowY: "auto" }}
        >
          {summary.entries.map((entry) => (
            <DownloadsDockRow key={entry.songId} entry={entry} />
          ))}
        </div>
      )}
    </section>
  );
}
