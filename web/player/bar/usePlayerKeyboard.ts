// The player's keys, on the whole document while the bar is mounted. F and Escape open and close
// the expanded player from anywhere; the other keys act only while it is open.
import { useEffect, useRef } from "react";
import { getDuration, getPosition } from "../engine/audioEngine";
import { usePlayerStore } from "../store/usePlayerStore";

const SEEK_STEP_S = 5;
const VOLUME_STEP = 0.1;

export interface KeyboardActions {
  expanded: boolean;
  setExpanded: (expanded: boolean) => void;
  togglePlayPause: () => void;
  seekTo: (seconds: number) => void;
  changeVolume: (volume: number) => void;
  toggleMute: () => void;
  cycleRepeat: () => void;
  toggleAutoplay: () => void;
}

/** Typing in a text field never drives the player. */
export function isTypingTarget(target: EventTarget | null): boolean {
  const tag = (target as Element | null)?.tagName;
  return tag === "INPUT" || tag === "TEXTAREA";
}

/**
 * What a key does; `suppress` says whether its default action is prevented, `own` whether the
 * key stops here, so that a dialog beneath the expanded player does not act on it as well.
 */
function keyAction(key: string, a: KeyboardActions): { act: () => void; suppress: boolean; own?: boolean } | null {
  const volume = () => usePlayerStore.getState().volume;
  if (key === "f" || key === "F") return { act: () => a.setExpanded(!a.expanded), suppress: true };
  if (!a.expanded) return null;
  switch (key) {
    case "Escape":
      return { act: () => a.setExpanded(false), suppress: true, own: true };
    case " ":
      return { act: a.togglePlayPause, suppress: true };
    case "ArrowRight":
      return { act: () => a.seekTo(Math.min(getPosition() + SEEK_STEP_S, getDuration())), suppress: true };
    case "ArrowLeft":
      return { act: () => a.seekTo(Math.max(getPosition() - SEEK_STEP_S, 0)), suppress: true };
    case "ArrowUp":
      return { act: () => a.changeVolume(Math.min(1, volume() + VOLUME_STEP)), suppress: true };
    case "ArrowDown":
      return { act: () => a.changeVolume(Math.max(0, volume() - VOLUME_STEP)), suppress: true };
    case "m":
    case "M":
      return { act: a.toggleMute, suppress: false };
    case "r":
    case "R":
      return { act: a.cycleRepeat, suppress: false };
    case "s":
    case "S":
      return { act: a.toggleAutoplay, suppress: false };
    default:
      return null;
  }
}

export function usePlayerKeyboard(actions: KeyboardActions): void {
  const latest = useRef(actions);
  latest.current = actions;

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.repeat || isTypingTarget(event.target)) return;
      const action = keyAction(event.key, latest.current);
      if (!action) return;
      if (action.suppress) event.preventDefault();
      if (action.own) event.stopPropagation();
      action.act();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, []);
}
