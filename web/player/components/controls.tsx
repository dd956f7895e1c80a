// What the bar and the expanded player draw alike.
import { Loader2, Pause, Play, Repeat, Repeat1 } from "lucide-react";
import type { AudibleState } from "../bar/useAudibleState";
import type { RepeatMode } from "../queue/queue";

export const REPEAT_LABELS: Record<RepeatMode, string> = {
  none: "Repetir (R)",
  one: "Repetindo a música (R pra próximo)",
  queue: "Repetindo a fila (R pra desativar)",
};

/** The colour of a control that is on. */
export const LIT = "#3b82f6";

export const percentLabel = (value: number) => `${Math.round(value * 100)}%`;

export function RepeatIcon({ mode, size }: { mode: RepeatMode; size: number }) {
  return mode === "one" ? <Repeat1 size={size} /> : <Repeat size={size} />;
}

/** The play/pause sign: a spinner while the song is asked to play but its audio has not started. */
export function PlayPauseIcon({ state, size }: { state: AudibleState; size: number }) {
  if (state === "starting") return <Loader2 data-audio-starting="" size={size} className="animate-spin" />;
  if (state === "playing") return <Pause data-audio-playing="" size={size} fill="currentColor" />;
  return <Play size={size} fill="currentColor" style={{ marginLeft: size >= 24 ? 3 : 2 }} />;
}
