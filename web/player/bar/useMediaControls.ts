// The player's shared actions (play/pause, seek, mute, volume) and the outside controls that
// drive them: the host's media keys and the web view's media session.
import { useEffect, useRef, useState } from "react";
import { listen } from "../../platform";
import { pauseAudio, resumeAudio, seekAudio, setAudioVolume } from "../engine/audioEngine";
import { skipToNext, skipToPrevious } from "../queue/queue";
import { createTransportGate, type TransportCommand, type TransportSource } from "../session/mediaKeys";
import { bindMediaSessionActions } from "../session/mediaSession";
import { usePlayerStore } from "../store/usePlayerStore";

export const MEDIA_KEY_EVENTS = {
  "media-play-pause": "toggle",
  "media-next": "next",
  "media-prev": "previous",
} as const satisfies Record<string, TransportCommand>;

/** Play or pause the current song; without one there is nothing to play, so nothing changes. */
export function togglePlayPause(): void {
  const store = usePlayerStore.getState();
  if (!store.currentSong) return;
  if (store.isPlaying) {
    pauseAudio();
    store.pause();
  } else {
    resumeAudio();
    store.resume();
  }
}

export interface Volume {
  muted: boolean;
  toggleMute: () => void;
  changeVolume: (volume: number) => void;
}

/** Mute keeps the volume to restore; a slider moved to 0 mutes without forgetting it. */
export function useVolume(): Volume {
  const [muted, setMuted] = useState(false);
  const savedVolume = useRef(1);
  const mutedRef = useRef(false);
  mutedRef.current = muted;

  const toggleMute = () => {
    const store = usePlayerStore.getState();
    if (mutedRef.current) {
      mutedRef.current = false;
      setMuted(false);
      setAudioVolume(savedVolume.current);
      store.setVolume(savedVolume.current);
      return;
    }
    if (store.volume !== 0) savedVolume.current = store.volume;
    mutedRef.current = true;
    setMuted(true);
    setAudioVolume(0);
    store.setVolume(0);
  };

  const changeVolume = (volume: number) => {
    usePlayerStore.getState().setVolume(volume);
    setAudioVolume(volume);
    if (volume > 0 && mutedRef.current) {
      mutedRef.current = false;
      setMuted(false);
      savedVolume.current = volume;
    } else if (volume === 0) {
      mutedRef.current = true;
      setMuted(true);
    }
  };

  return { muted, toggleMute, changeVolume };
}

/**
 * The host's media keys and the media session's actions, through one gate so that a key press
 * that reaches the page by both paths acts once.
 */
export function useMediaControls(seekTo: (seconds: number) => void): void {
  const seekRef = useRef(seekTo);
  seekRef.current = seekTo;

  useEffect(() => {
    const gate = createTransportGate();
    const run = (command: TransportCommand, source: TransportSource, action: () => void) => {
      if (gate(command, source)) action();
    };
    const actions: Record<TransportCommand, () => void> = {
      toggle: togglePlayPause,
      next: () => void skipToNext(),
      previous: () => void skipToPrevious(),
    };

    const registrations = Object.entries(MEDIA_KEY_EVENTS).map(([event, command]) =>
      listen(event, () => run(command, "host", actions[command])),
    );
    const unbindSession = bindMediaSessionActions({
      onPlay: () =>
        run("toggle", "session", () => {
          if (!usePlayerStore.getState().currentSong) return;
          resumeAudio();
          usePlayerStore.getState().resume();
        }),
      onPause: () =>
        run("toggle", "session", () => {
          pauseAudio();
          usePlayerStore.getState().pause();
        }),
      onNext: () => run("next", "session", actions.next),
      onPrev: () => run("previous", "session", actions.previous),
      onSeek: (seconds) => seekRef.current(seconds),
    });

    return () => {
      unbindSession();
      // A listener is removed as soon as its registration has completed.
      for (const registration of registrations)
        registration.then(
          (unlisten) => unlisten(),
          () => {},
        );
    };
  }, []);
}

/** Seeks the audio and shows the new position at once. */
export function seekAndShow(seconds: number, show: (seconds: number) => void): void {
  seekAudio(seconds);
  show(seconds);
}
