// The window title, the media session's song and state, and the screen wake lock follow the store.
import { useEffect } from "react";
import { setMediaPlaybackState, updateMediaMetadata } from "../session/mediaSession";
import { keepScreenAwake } from "../session/wakeLock";
import { usePlayerStore } from "../store/usePlayerStore";

export function useSessionEffects(): void {
  const song = usePlayerStore((s) => s.currentSong);
  const isPlaying = usePlayerStore((s) => s.isPlaying);

  useEffect(() => updateMediaMetadata(song), [song]);

  useEffect(() => setMediaPlaybackState(!song ? "none" : isPlaying ? "playing" : "paused"), [song, isPlaying]);

  useEffect(() => (isPlaying ? keepScreenAwake() : undefined), [isPlaying]);
}
