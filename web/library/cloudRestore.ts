// Restoring songs from their cloud copy, wherever it was asked for (a song card's download
// button, a service's "Baixar todas"): one song at a time, never the same song twice at once,
// and every card of the song shows the same progress and hears when it ended.
import { create } from "zustand";
import { getCurrentOrgId, reportError, type Song } from "../core";
import { useDownloadQueueStore } from "../media";
import { toastError, toastSuccess } from "../shell";
import { cloudServices } from "./cloudServices";

type RestorableSong = Pick<
  Song,
  | "id"
  | "title"
  | "source"
  | "youtube_url"
  | "cloud_file_id"
  | "cloud_file_hash"
  | "cloud_file_size"
  | "original_format"
>;

interface CloudRestoreState {
  /** Song id to the percent done of its restore, for the songs being restored or waiting to be. */
  progress: ReadonlyMap<string, number>;
}

export const useCloudRestoreStore = create<CloudRestoreState>()(() => ({ progress: new Map() }));

const restoredListeners = new Set<(songId: string) => void>();
const inFlight = new Map<string, Promise<boolean>>();
let turn: Promise<unknown> = Promise.resolve();

function setProgress(songId: string, pct: number | null): void {
  const progress = new Map(useCloudRestoreStore.getState().progress);
  if (pct === null) progress.delete(songId);
  else progress.set(songId, pct);
  useCloudRestoreStore.setState({ progress });
}

/** Listens to songs restored from the cloud; returns the function that stops it. */
export function subscribeRestored(listener: (songId: string) => void): () => void {
  restoredListeners.add(listener);
  return () => restoredListeners.delete(listener);
}

export function canRestoreFromCloud(song: Pick<Song, "cloud_file_id">): boolean {
  return !!song.cloud_file_id && !!cloudServices.downloadSongFromCloud;
}

async function restore(song: RestorableSong): Promise<boolean> {
  const download = cloudServices.downloadSongFromCloud;
  if (!song.cloud_file_id || !download) return false;
  try {
    await download({
      orgId: getCurrentOrgId() ?? "",
      songId: song.id,
      cloudFileId: song.cloud_file_id,
      ext: song.original_format ?? "mp3",
      expectedHash: song.cloud_file_hash ?? undefined,
      expectedSize: song.cloud_file_size ?? undefined,
      onProgress: ({ pct }) => setProgress(song.id, pct),
    });
  } catch (error) {
    reportError(error, { feature: "song-card", step: "drive-download", extras: { songId: song.id } });
    toastError("Não foi possível baixar do Drive. Tente novamente.");
    return false;
  } finally {
    setProgress(song.id, null);
  }
  for (const listener of [...restoredListeners]) listener(song.id);
  toastSuccess("Música baixada");
  return true;
}

/**
 * Restores a song from its cloud copy through the verified download; answers whether it
 * succeeded. A failure is reported and shown. Asked again while it runs, the same restore answers.
 */
export function restoreSongFromCloud(song: RestorableSong): Promise<boolean> {
  const running = inFlight.get(song.id);
  if (running) return running;
  setProgress(song.id, 0);
  const result = turn.then(() => restore(song));
  turn = result;
  inFlight.set(song.id, result);
  void result.finally(() => inFlight.delete(song.id));
  return result;
}

/**
 * Fetches a song that has no file here the way its source allows: an uploaded song only from
 * its cloud copy (without one there is nothing to fetch it from, and it never goes to the video
 * downloader), any other through the download queue. Answers the restore, or null.
 */
export function fetchSongFile(song: RestorableSong): Promise<boolean> | null {
  if (song.source === "upload") return canRestoreFromCloud(song) ? restoreSongFromCloud(song) : null;
  useDownloadQueueStore.getState().enqueue(song.id, song.youtube_url, song.title);
  return null;
}
