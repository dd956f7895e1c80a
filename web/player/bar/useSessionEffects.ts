// The window title, the media session's song and state, and the screen wake lock follow the store.
import { useEffect } from "react";
import { setMediaPlaybackState, updateMediaMetadata } from "../session/mediaSession";
import { keepScreenAwake } from "../session/wakeLock";
import { usePlayerStore } from "../store/usePlayerStore";
import { useAudibleState } from "./useAudibleState";

export function useSessionEffects(): void {
  const song = usePlayerStore((s) => s.currentSong);
  const isPlaying = usePlayerStore((s) => s.isPlaying);

  useEffect(() => updateMediaMetadata(song), [song]);

  // The system's media controls, like the bar, say playing only once the audio sounds.
  const audible = useAudibleState() === "playing";
  useEffect(() => setMediaPlaybackState(!song ? "none" : audible ? "playing" : "paused"), [song, audible]);

  useEffect(() => (isPlaying ? keepScreenAwake() : undefined), [isPlaying]);
}
