// What screens see of the download queue: one song's view (the song card's overlay) and the
// summary of the whole queue (the downloads dock). Views are kept per entry record, so a
// selector answers the same object until the entry changes.
import type { DownloadEntry, DownloadQueueState } from "./downloadQueue";

export type DownloadView =
  | { state: "idle" }
  | { state: "queued" }
  | { state: "downloading"; progress: number }
  | { state: "retrying"; retryCount: number; message: string }
  | { state: "error"; message: string };

export interface DownloadSummaryEntry extends DownloadEntry {
  songId: string;
}

export interface DownloadSummary {
  downloading: number;
  queued: number;
  retrying: number;
  failed: number;
  totalProgress: number;
  entries: DownloadSummaryEntry[];
}

const IDLE: DownloadView = Object.freeze({ state: "idle" });
const QUEUED: DownloadView = Object.freeze({ state: "queued" });
const views = new WeakMap<DownloadEntry, DownloadView>();

function viewOf(entry: DownloadEntry): DownloadView {
  switch (entry.state) {
    case "queued":
      return QUEUED;
    case "downloading":
      return { state: "downloading", progress: entry.progress };
    case "retrying":
      return { state: "retrying", retryCount: entry.retryCount, message: entry.error || "Tentando de novo" };
    case "error":
      return { state: "error", message: entry.error || "Falha" };
  }
}

export function selectDownloadView(songId: string): (state: DownloadQueueState) => DownloadView {
  return (state) => {
    const entry = state.byId.get(songId);
    if (!entry) return IDLE;
    let view = views.get(entry);
    if (!view) views.set(entry, (view = viewOf(entry)));
    return view;
  };
}

const summaries = new WeakMap<Map<string, DownloadEntry>, DownloadSummary>();

export function selectDownloadSummary(state: DownloadQueueState): DownloadSummary {
  const cached = summaries.get(state.byId);
  if (cached) return cached;
  const summary: DownloadSummary = { downloading: 0, queued: 0, retrying: 0, failed: 0, totalProgress: 0, entries: [] };
  let progressSum = 0;
  for (const [songId, entry] of state.byId) {
    summary.entries.push({ ...entry, songId });
    if (entry.state === "downloading") {
      summary.downloading++;
      progressSum += entry.progress;
    } else if (entry.state === "queued") summary.queued++;
    else if (entry.state === "retrying") summary.retrying++;
    else summary.failed++;
  }
  summary.totalProgress = summary.downloading > 0 ? progressSum / summary.downloading : 0;
  summaries.set(state.byId, summary);
  return summary;
}
