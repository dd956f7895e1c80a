// What the controls show of the player: playing only once the audio sounds, so a song whose
// file is still starting (or failed) is never shown as playing.
import { useAudioStarted } from "../engine/audioEngine";
import { usePlayerStore } from "../store/usePlayerStore";

export type AudibleState = "playing" | "starting" | "paused";

export function useAudibleState(): AudibleState {
  const isPlaying = usePlayerStore((s) => s.isPlaying);
  const started = useAudioStarted((s) => s.started);
  if (!isPlaying) return "paused";
  return started ? "playing" : "starting";
}
