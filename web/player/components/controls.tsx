// What the bar and the expanded player draw alike.
import { Repeat, Repeat1 } from "lucide-react";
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
