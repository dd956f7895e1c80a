// The made-up songs of the developers' download-badge preview, and its simulated queue.
export type DemoState = "not_downloaded" | "queued" | "downloading" | "completed" | "downloaded";

export interface DemoRow {
  id: string;
  title: string;
  artist: string;
  thumb: string;
  state: DemoState;
  progress?: number;
}

export const DEMO_TICK_MS = 300;
export const DEMO_STEP = 0.04;
export const DEMO_COMPLETED_MS = 800;

const thumb = (seed: string) => `https://picsum.photos/seed/${seed}/200/200`;

export const DEMO_DOWNLOAD_ROWS: readonly DemoRow[] = [
  { id: "1", title: "Aurora sobre o vale", artist: "Coral Esperança", thumb: thumb("hy1"), state: "not_downloaded" },
  { id: "2", title: "Caminho de luz", artist: "Ministério Vida", thumb: thumb("hy2"), state: "queued" },
  {
    id: "3",
    title: "Rio que não seca",
    artist: "Banda Semente",
    thumb: thumb("hy3"),
    state: "downloading",
    progress: 0.42,
  },
  {
    id: "4",
    title: "Porta aberta",
    artist: "Grupo Alvorada",
    thumb: thumb("hy4"),
    state: "downloading",
    progress: 0.78,
  },
  { id: "5", title: "Canção do amanhecer", artist: "Trio Harpa", thumb: thumb("hy5"), state: "downloaded" },
  { id: "6", title: "Mar sereno", artist: "Vozes do Sul", thumb: thumb("hy6"), state: "not_downloaded" },
];

/** One tick of the simulation: downloads advance, and a finished one becomes "completed". */
export function advanceDownloads(rows: readonly DemoRow[]): DemoRow[] {
  return rows.map((row) => {
    if (row.state !== "downloading") return row;
    const progress = (row.progress ?? 0) + DEMO_STEP;
    // Rounded to the step's precision, so 0.42 + 27 steps reaches exactly 1.
    const next = Math.round(progress * 1e6) / 1e6;
    return next >= 1 ? { ...row, state: "completed", progress: undefined } : { ...row, progress: next };
  });
}

/** With nothing downloading or completing, the first queued row starts. */
export function startNextQueued(rows: readonly DemoRow[]): DemoRow[] {
  if (rows.some((row) => row.state === "downloading" || row.state === "completed")) return [...rows];
  const index = rows.findIndex((row) => row.state === "queued");
  if (index < 0) return [...rows];
  return rows.map((row, i) => (i === index ? { ...row, state: "downloading", progress: 0 } : row));
}

export function requestDownload(rows: readonly DemoRow[], id: string): DemoRow[] {
  const busy = rows.some((row) => row.state === "downloading");
  return rows.map((row) =>
    row.id === id && row.state === "not_downloaded"
      ? busy
        ? { ...row, state: "queued" }
        : { ...row, state: "downloading", progress: 0 }
      : row,
  );
}

export function cancelDownload(rows: readonly DemoRow[], id: string): DemoRow[] {
  return rows.map((row) =>
    row.id === id && (row.state === "queued" || row.state === "downloading")
      ? { ...row, state: "not_downloaded", progress: undefined }
      : row,
  );
}
