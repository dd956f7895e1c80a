// The songs of a service without a file on this computer, from one listing of the song folder
// per check, and the banner's "Baixar todas".
import { useCallback, useEffect, useState } from "react";
import { reportError } from "../../../core";
import { fetchSongFile, subscribeRestored, useCloudRestoreStore } from "../../../library";
import { useDownloadQueueStore } from "../../../media";
import { downloadedSongs } from "../../data";
import type { SongRow } from "../../playService";
import { FEATURE } from "./useServicePage";

export function useMissingDownloads(orderedEntries: readonly SongRow[]) {
  const queue = useDownloadQueueStore((state) => state.byId);
  const restoring = useCloudRestoreStore((state) => state.progress);
  const [missing, setMissing] = useState<ReadonlySet<string>>(new Set());

  const recomputeMissing = useCallback(async () => {
    try {
      const ids = orderedEntries.map((row) => row.song_id);
      const found = await downloadedSongs(ids);
      setMissing(new Set(ids.filter((id) => !found.has(id))));
    } catch (error) {
      reportError(error, { feature: FEATURE, step: "recompute-missing" });
    }
  }, [orderedEntries]);

  useEffect(() => {
    void recomputeMissing();
    const store = useDownloadQueueStore.getState();
    const offCompleted = store.subscribeCompleted(() => void recomputeMissing());
    const offCanceled = store.subscribeCanceled(() => void recomputeMissing());
    const offRestored = subscribeRestored(() => void recomputeMissing());
    return () => {
      offRestored();
      offCompleted();
      offCanceled();
    };
  }, [recomputeMissing]);

  const waiting = (songId: string) => {
    const entry = queue.get(songId);
    return (!entry || entry.state === "error") && !restoring.has(songId);
  };
  const missingCount = [...missing].filter(waiting).length;

  const downloadMissing = () => {
    const seen = new Set<string>();
    for (const row of orderedEntries) {
      if (seen.has(row.song_id) || !missing.has(row.song_id) || !waiting(row.song_id)) continue;
      seen.add(row.song_id);
      // An uploaded song comes back from its cloud copy, never from the video downloader.
      void fetchSongFile(row.song);
    }
  };

  return { missingCount, downloadMissing };
}
