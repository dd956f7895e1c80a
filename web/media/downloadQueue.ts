// The serial download queue: one road by which song audio comes from the video site. One song
// downloads at a time; a transient failure is retried after 2 s and after 8 s; a permanent or
// final failure stays for the user to retry or dismiss. It lives in memory only.
import { create } from "zustand";
import { reportError, trackEvent } from "../core";
import { startDownload } from "./downloadRunner";
import { VideoLinkError } from "./videoSite";
import { deleteSongFile } from "./songFiles";

export type DownloadState = "queued" | "downloading" | "retrying" | "error";
export type DownloadErrorKind = "permanent" | "transient";

export interface DownloadEntry {
  state: DownloadState;
  progress: number;
  youtubeUrl: string;
  title?: string;
  retryCount: number;
  error?: string;
  errorKind?: DownloadErrorKind;
}

type SongListener = (songId: string) => void;

export interface DownloadQueueState {
  byId: Map<string, DownloadEntry>;
  onCompleted: Set<SongListener>;
  onCanceled: Set<SongListener>;
  enqueue: (songId: string, youtubeUrl: string, title?: string) => void;
  cancel: (songId: string) => void;
  retry: (songId: string) => void;
  subscribeCompleted: (listener: SongListener) => () => void;
  subscribeCanceled: (listener: SongListener) => () => void;
}

export const MAX_DOWNLOAD_RETRIES = 2;
export const DOWNLOAD_RETRY_DELAYS_MS = [2000, 8000];

const PERMANENT_MARKERS = [
  "unavailable",
  "indisponível",
  "video unavailable",
  "not found",
  "forbidden",
  "private",
  "unsupported",
  "removed",
  "deleted",
  "no such",
  "404",
  "403",
];

export function classifyDownloadError(message: string): DownloadErrorKind {
  const text = message.toLowerCase();
  return PERMANENT_MARKERS.some((marker) => text.includes(marker)) ? "permanent" : "transient";
}

// The single download slot: only the run that holds it is live.
let activeDownload: { songId: string; cancel: () => void } | null = null;
const retryTimers = new Map<string, ReturnType<typeof setTimeout>>();

export const useDownloadQueueStore = create<DownloadQueueState>()((set, get) => {
  const entryOf = (songId: string) => get().byId.get(songId);

  /** Replaces a song's entry (keeping its place in the map), or adds it at the end. */
  const put = (songId: string, entry: DownloadEntry) => {
    const byId = new Map(get().byId);
    byId.set(songId, entry);
    set({ byId });
  };

  const change = (songId: string, patch: Partial<DownloadEntry>) => {
    const entry = entryOf(songId);
    if (entry) put(songId, { ...entry, ...patch });
  };

  const drop = (songId: string) => {
    if (!get().byId.has(songId)) return;
    const byId = new Map(get().byId);
    byId.delete(songId);
    set({ byId });
  };

  const startNext = () => {
    if (activeDownload) return;
    for (const [songId, entry] of get().byId) {
      if (entry.state === "queued") return runDownload(songId);
    }
  };

  const failed = (songId: string, err: unknown) => {
    const entry = entryOf(songId);
    if (!entry) return;
    const message = err instanceof Error ? err.message : String(err);
    // A stored address that the link check refuses fails the same way on every try.
    const kind = err instanceof VideoLinkError ? "permanent" : classifyDownloadError(message);
    if (kind === "permanent" || entry.retryCount >= MAX_DOWNLOAD_RETRIES) {
      change(songId, { state: "error", error: message, errorKind: kind });
      trackEvent("download_failed", { songId, metadata: { kind } });
      reportError(err, {
        feature: "add-song",
        step: "download-queue-permanent",
        extras: { songId, kind, retryCount: entry.retryCount },
      });
      return;
    }
    const delay = DOWNLOAD_RETRY_DELAYS_MS[Math.min(entry.retryCount, DOWNLOAD_RETRY_DELAYS_MS.length - 1)];
    change(songId, { state: "retrying", error: message, errorKind: kind, retryCount: entry.retryCount + 1 });
    retryTimers.set(
      songId,
      setTimeout(() => {
        retryTimers.delete(songId);
        if (!entryOf(songId)) return;
        change(songId, { state: "queued" });
        startNext();
      }, delay),
    );
  };

  const runDownload = (songId: string) => {
    const entry = entryOf(songId);
    if (!entry) return;
    put(songId, { ...entry, state: "downloading", progress: 0, error: undefined, errorKind: undefined });
    const slot = { songId, cancel: () => {} };
    const isLive = () => activeDownload === slot;
    const handle = startDownload(songId, entry.youtubeUrl, (value) => {
      // A cancelled run may still tick until its child has ended; only the live run moves the bar.
      const current = entryOf(songId);
      if (isLive() && current && value >= current.progress) change(songId, { progress: value });
    });
    slot.cancel = handle.cancel;
    activeDownload = slot;
    handle.promise.then(
      () => {
        if (!isLive()) return;
        trackEvent("download_succeeded", { songId });
        for (const listener of Array.from(get().onCompleted)) listener(songId);
        drop(songId);
        activeDownload = null;
        startNext();
      },
      (err: unknown) => {
        if (!isLive()) return;
        failed(songId, err);
        activeDownload = null;
        startNext();
      },
    );
  };

  return {
    byId: new Map(),
    onCompleted: new Set(),
    onCanceled: new Set(),

    enqueue(songId, youtubeUrl, title) {
      const entry = entryOf(songId);
      if (entry && entry.state !== "error") return;
      put(songId, { state: "queued", progress: 0, youtubeUrl, title, retryCount: 0 });
      startNext();
    },

    cancel(songId) {
      const timer = retryTimers.get(songId);
      if (timer !== undefined) {
        clearTimeout(timer);
        retryTimers.delete(songId);
      }
      if (activeDownload?.songId === songId) {
        activeDownload.cancel();
        activeDownload = null;
      }
      drop(songId);
      deleteSongFile(songId).catch(() => {});
      for (const listener of Array.from(get().onCanceled)) listener(songId);
      startNext();
    },

    retry(songId) {
      const entry = entryOf(songId);
      if (entry?.state !== "error") return;
      put(songId, { ...entry, state: "queued", progress: 0, retryCount: 0, error: undefined, errorKind: undefined });
      startNext();
    },

    subscribeCompleted(listener) {
      get().onCompleted.add(listener);
      return () => void get().onCompleted.delete(listener);
    },

    subscribeCanceled(listener) {
      get().onCanceled.add(listener);
      return () => void get().onCanceled.delete(listener);
    },
  };
});
