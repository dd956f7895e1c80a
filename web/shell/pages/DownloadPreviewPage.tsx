// A page for developers (typed path only): the song rows' download badge in all its states on
// made-up songs, with a simulated queue. It touches no data.
import { Music, Play } from "lucide-react";
import { useEffect, useRef, useState, type ComponentType } from "react";
import { Button } from "../components/Button";
import {
  advanceDownloads,
  cancelDownload,
  DEMO_COMPLETED_MS,
  DEMO_DOWNLOAD_ROWS,
  DEMO_TICK_MS,
  requestDownload,
  startNextQueued,
  type DemoRow,
} from "../previewRows";

/** The song card's download badge, handed in by the route table. */
export type DownloadBadge = ComponentType<{
  state: "not_downloaded" | "queued" | "downloading" | "completed";
  progress?: number;
  onClick?: () => void;
}>;

export interface DemoDownloadRowProps {
  row: DemoRow;
  onDownload: (id: string) => void;
  onCancel: (id: string) => void;
  Badge: DownloadBadge;
}

export function DemoDownloadRow({ row, onDownload, onCancel, Badge }: DemoDownloadRowProps) {
  const [thumbFailed, setThumbFailed] = useState(false);
  let overlay = null;
  if (row.state === "not_downloaded") overlay = <Badge state="not_downloaded" onClick={() => onDownload(row.id)} />;
  else if (row.state === "queued") overlay = <Badge state="queued" onClick={() => onCancel(row.id)} />;
  else if (row.state === "downloading")
    overlay = <Badge state="downloading" progress={row.progress ?? 0} onClick={() => onCancel(row.id)} />;
  else if (row.state === "completed") overlay = <Badge state="completed" />;
  return (
    <div
      data-row-id={row.id}
      data-state={row.state}
      className="flex items-center"
      style={{
        gap: 14,
        padding: 10,
        borderRadius: 12,
        background: "rgba(255,255,255,0.03)",
        border: "1px solid rgba(255,255,255,0.06)",
      }}
    >
      <div
        className="group relative"
        style={{ width: 56, height: 56, flexShrink: 0, borderRadius: 8, background: "rgba(255,255,255,0.06)" }}
      >
        {/* An image that cannot load (offline, or refused by the page's policy) leaves the plain tile. */}
        {!thumbFailed && (
          <img
            src={row.thumb}
            alt=""
            width={56}
            height={56}
            onError={() => setThumbFailed(true)}
            style={{ width: 56, height: 56, borderRadius: 8, objectFit: "cover" }}
          />
        )}
        {overlay && <div className="absolute inset-0 flex items-center justify-center">{overlay}</div>}
        {row.state === "downloaded" && (
          <button
            type="button"
            aria-label="Tocar agora"
            className="absolute inset-0 flex items-center justify-center opacity-0 group-hover:opacity-100"
            style={{ borderRadius: 8, background: "rgba(0,0,0,0.45)", transition: "opacity 0.15s" }}
          >
            <Play size={20} color="#fff" fill="#fff" />
          </button>
        )}
      </div>
      <div className="min-w-0 flex-1">
        <div className="truncate" style={{ fontSize: 15, fontWeight: 600, color: "#f3f4f6" }}>
          {row.title}
        </div>
        <div className="flex items-center" style={{ gap: 6, fontSize: 12.5, color: "#9ca3af", marginTop: 2 }}>
          <span
            className="inline-flex items-center"
            style={{
              gap: 4,
              padding: "1px 7px",
              borderRadius: 9999,
              background: "rgba(156,163,175,0.12)",
              color: "#9ca3af",
              fontSize: 10.5,
              fontWeight: 600,
            }}
          >
            <Music size={11} />
            NORMAL
          </span>
          <span>·</span>
          <span className="truncate">{row.artist}</span>
        </div>
      </div>
      <span
        style={{
          fontFamily: "ui-monospace, monospace",
          fontSize: 12.5,
          color: "#9ca3af",
          fontVariantNumeric: "tabular-nums",
        }}
      >
        3:42
      </span>
    </div>
  );
}

export function DownloadPreviewPage({ Badge }: { Badge: DownloadBadge }) {
  const [rows, setRows] = useState<DemoRow[]>(() => [...DEMO_DOWNLOAD_ROWS]);
  const [running, setRunning] = useState(false);

  useEffect(() => {
    if (!running) return;
    const timer = setInterval(() => setRows((current) => startNextQueued(advanceDownloads(current))), DEMO_TICK_MS);
    return () => clearInterval(timer);
  }, [running]);

  // Each completed row turns "downloaded" 800 ms after it completed.
  const finishing = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  useEffect(() => {
    if (!running) return;
    for (const row of rows) {
      if (row.state !== "completed" || finishing.current.has(row.id)) continue;
      const id = row.id;
      finishing.current.set(
        id,
        setTimeout(() => {
          finishing.current.delete(id);
          setRows((current) =>
            startNextQueued(
              current.map((r) => (r.id === id && r.state === "completed" ? { ...r, state: "downloaded" } : r)),
            ),
          );
        }, DEMO_COMPLETED_MS),
      );
    }
  }, [running, rows]);
  useEffect(() => {
    const timers = finishing.current;
    if (running) return;
    for (const timer of timers.values()) clearTimeout(timer);
    timers.clear();
  }, [running]);
  useEffect(() => () => finishing.current.forEach(clearTimeout), []);

  const reset = () => {
    setRunning(false);
    setRows([...DEMO_DOWNLOAD_ROWS]);
  };

  return (
    <div className="styled-scroll min-h-screen overflow-y-auto bg-bg-app" style={{ padding: "40px 48px" }}>
      <div style={{ maxWidth: 720 }}>
        <div className="text-caps uppercase" style={{ color: "#3b82f6" }}>
          EXPLORAÇÃO
        </div>
        <h1 className="text-h2 text-heading" style={{ marginTop: 6 }}>
          Download badge — sempre visível
        </h1>
        <p style={{ fontSize: 14, color: "#9ca3af", marginTop: 10, lineHeight: 1.6 }}>
          {"Os 4 estados, de cima pra baixo: "}
          <b>não baixada</b>
          {" (azul, clicável) · "}
          <b>na fila</b>
          {" (cinza com relógio) · "}
          <b>baixando</b>
          {" (anel com %) · "}
          <b>baixada</b>
          {" (sem badge)."}
        </p>
        <div className="flex" style={{ gap: 8, margin: "18px 0 22px" }}>
          <Button onClick={() => setRunning(true)}>▶ Simular downloads</Button>
          <Button variant="secondary" onClick={reset}>
            Resetar
          </Button>
        </div>
        <div className="flex flex-col" style={{ gap: 8 }}>
          {rows.map((row) => (
            <DemoDownloadRow
              key={row.id}
              row={row}
              Badge={Badge}
              onDownload={(id) => setRows((current) => requestDownload(current, id))}
              onCancel={(id) => setRows((current) => cancelDownload(current, id))}
            />
          ))}
        </div>
      </div>
    </div>
  );
}
