// The player bar's position poll: the shown time while playing, the duration to trust, the
// duration backfill of songs without one, and the end of a song whose stored duration is
// shorter than its audio.
import { useEffect, useRef, useState } from "react";
import { backfillSongDuration } from "../../media";
import { getDuration, getPosition, signalEndOfSong } from "../engine/audioEngine";
import { setMediaPositionState } from "../session/mediaSession";
import { usePlayerStore } from "../store/usePlayerStore";

export const POLL_INTERVAL_MS = 500;
/** The engine's duration is trusted while it is within this share of the stored one. */
const DURATION_TRUST = 0.3;
/** A position this close to the end is shown as the end. */
const SHOWN_END_S = 1;
/** A position below this after an end means the song has started again. */
const RESTART_BELOW_S = 0.5;

/** The duration to show: the engine's, unless it strays too far from the stored one. */
export function chooseShownDuration(engine: number, stored: number): number {
  if (engine > 0 && (stored === 0 || Math.abs(engine - stored) / stored < DURATION_TRUST)) return engine;
  return stored !== 0 ? stored : engine;
}

export function chooseShownPosition(position: number, shownDuration: number): number {
  return shownDuration > 0 && position > 0 && shownDuration - position < SHOWN_END_S ? shownDuration : position;
}

export interface PositionPoll {
  shownPosition: number;
  shownDuration: number;
  setShownPosition: (seconds: number) => void;
}

export function usePositionPoll(): PositionPoll {
  const song = usePlayerStore((s) => s.currentSong);
  const isPlaying = usePlayerStore((s) => s.isPlaying);
  const songId = song?.id ?? null;
  const storedDuration = song?.duration_seconds ?? null;

  const [shownPosition, setShownPosition] = useState(0);
  const [shownDuration, setShownDuration] = useState(storedDuration ?? 0);
  const [shownSongId, setShownSongId] = useState(songId);
  const endReported = useRef(false);
  const backfillAsked = useRef(new Set<string>());

  // A new song starts at 0 in the very render that shows its title: reset while rendering, not
  // in an effect after the frame that would still show the last song's time. Only a change of
  // song resets the shown time; a new duration is taken up by the poll.
  if (shownSongId !== songId) {
    setShownSongId(songId);
    setShownPosition(0);
    setShownDuration(storedDuration ?? 0);
  }
  useEffect(() => {
    endReported.current = false;
  }, [songId]);

  useEffect(() => {
    if (!isPlaying) return;
    const stored = storedDuration ?? 0;
    const run = () => {
      const position = getPosition();
      const duration = chooseShownDuration(getDuration(), stored);
      if (endReported.current && position < RESTART_BELOW_S) endReported.current = false;
      setShownDuration(duration);
      setShownPosition(chooseShownPosition(position, duration));
      usePlayerStore.getState().setPosition(position);
      setMediaPositionState({ position, duration });

      const current = usePlayerStore.getState().currentSong;
      if (current && !current.duration_seconds && !backfillAsked.current.has(current.id)) {
        backfillAsked.current.add(current.id);
        void backfillSongDuration(current.id);
      }
      if (duration > 0 && position >= duration && !endReported.current) {
        endReported.current = true;
        // Through the engine's end gate: one end per play-through, whichever detector is first.
        signalEndOfSong();
      }
    };
    const onVisible = () => {
      if (document.visibilityState === "visible") run();
    };
    const timer = window.setInterval(run, POLL_INTERVAL_MS);
    document.addEventListener("visibilitychange", onVisible);
    window.addEventListener("focus", run);
    return () => {
      window.clearInterval(timer);
      document.removeEventListener("visibilitychange", onVisible);
      window.removeEventListener("focus", run);
    };
  }, [isPlaying, songId, storedDuration]);

  return { shownPosition, shownDuration, setShownPosition };
}
