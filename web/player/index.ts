// Playback's door: the names the rest of the front end imports.
export { usePlayerStore, type PlayerState, type QueueContext, type QueueSong } from "./store/usePlayerStore";
export { PLAYED_STORAGE_KEY, usePlayedStore, type PlayedByPlaylist } from "./store/usePlayedStore";
export {
  flushPlaybackOnUnload,
  getDuration,
  getPosition,
  pauseAudio,
  playSongFile,
  resumeAudio,
  seekAudio,
  setAudioVolume,
  type PlayOptions,
} from "./engine/audioEngine";
export { advanceQueue, skipToNext, skipToPrevious, startSongOfQueue, type RepeatMode } from "./queue/queue";
export { APP_NAME } from "./session/mediaSession";
export { formatDuration } from "./format";
export { PlayerBar } from "./components/PlayerBar";

import { usePlayerStore } from "./store/usePlayerStore";

/** Whether the player counts as playing (the update flow holds back while it does). */
export const isPlaying = (): boolean => usePlayerStore.getState().isPlaying;
