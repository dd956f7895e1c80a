// Marks a song played in its service once the shown position reaches 70 % of the shown duration.
import { useEffect, useRef } from "react";
import { usePlayedStore } from "../store/usePlayedStore";
import { usePlayerStore } from "../store/usePlayerStore";

export const PLAYED_MARK_SHARE = 0.7;

export function usePlayedMark(shownPosition: number, shownDuration: number): void {
  const songId = usePlayerStore((s) => s.currentSong?.id ?? null);
  const playlistId = usePlayerStore((s) => s.currentPlaylist?.id ?? null);
  const markKey = useRef<string | null>(null);
  const markedKey = useRef<string | null>(null);

  useEffect(() => {
    if (!songId || !playlistId) return;
    const key = JSON.stringify([playlistId, songId]);
    if (key !== markKey.current) {
      markKey.current = key;
      markedKey.current = null;
      return;
    }
    if (key === markedKey.current || shownDuration <= 0) return;
    if (shownPosition / shownDuration >= PLAYED_MARK_SHARE) {
      usePlayedStore.getState().markPlayed(playlistId, songId);
      markedKey.current = key;
    }
  }, [shownPosition, shownDuration, songId, playlistId]);
}
