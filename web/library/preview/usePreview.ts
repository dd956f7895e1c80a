// The search tab's pre-listening: one result at a time in an audio element of its own, fed by
// the range stream where the web view can, never playing together with the main player.
import { useCallback, useEffect, useRef, useState } from "react";
import { reportError } from "../../core";
import { getPreviewUrl, type YoutubeSearchResult } from "../../media";
import { pauseAudio, usePlayerStore } from "../../player";
import { canStreamPreview, streamPreview, type PreviewStreamHandle } from "./streamPreview";

const VOLUME_KEY = "hymnarion_preview_volume";
const DEFAULT_VOLUME = 0.7;
const START_ATTEMPTS = 3;
const START_RETRY_STEP_MS = 400;

export function readPreviewVolume(): number {
  try {
    const text = localStorage.getItem(VOLUME_KEY);
    if (text === null) return DEFAULT_VOLUME;
    const value = Number(text);
    if (text.trim() === "" || !Number.isFinite(value)) return DEFAULT_VOLUME;
    return Math.min(1, Math.max(0, value));
  } catch {
    return DEFAULT_VOLUME;
  }
}

export interface PreviewState {
  resultId: string | null;
  loading: boolean;
  playing: boolean;
  error: boolean;
  position: number;
  duration: number;
  bufferedEnd: number;
  volume: number;
  muted: boolean;
  conflict: YoutubeSearchResult | null;
}

const CLEARED = {
  resultId: null,
  loading: false,
  playing: false,
  error: false,
  position: 0,
  duration: 0,
  bufferedEnd: 0,
  conflict: null,
};

function inBuffered(element: HTMLAudioElement, t: number): boolean {
  const ranges = element.buffered;
  for (let i = 0; i < ranges.length; i += 1) if (t >= ranges.start(i) && t <= ranges.end(i)) return true;
  return false;
}

export function usePreview() {
  const [state, setState] = useState<PreviewState>(() => ({ ...CLEARED, volume: readPreviewVolume(), muted: false }));
  const generation = useRef(0);
  const element = useRef<HTMLAudioElement | null>(null);
  const stream = useRef<{ handle: PreviewStreamHandle; objectUrl: string } | null>(null);
  const urls = useRef(new Map<string, string>());
  const volumeRef = useRef({ volume: state.volume, muted: state.muted });
  const patch = useCallback((next: Partial<PreviewState>) => setState((s) => ({ ...s, ...next })), []);

  const dropStream = () => {
    if (!stream.current) return;
    stream.current.handle.abort();
    URL.revokeObjectURL(stream.current.objectUrl);
    stream.current = null;
  };
  const dropElement = (reload: boolean) => {
    const audio = element.current;
    if (!audio) return;
    audio.pause();
    audio.removeAttribute("src");
    if (reload) audio.load();
    element.current = null;
  };

  const stopPreview = useCallback(() => {
    generation.current += 1;
    dropStream();
    dropElement(true);
    patch(CLEARED);
  }, [patch]);

  const load = useCallback(
    async (result: YoutubeSearchResult, g: number, attempt: number): Promise<void> => {
      const fail = async (error: unknown) => {
        console.warn(`[preview] tentativa ${attempt}/${START_ATTEMPTS} falhou:`, error);
        if (g !== generation.current) return;
        dropStream();
        dropElement(false);
        urls.current.delete(result.id);
        if (attempt < START_ATTEMPTS) {
          await new Promise((r) => setTimeout(r, START_RETRY_STEP_MS * attempt));
          if (g === generation.current) void load(result, g, attempt + 1);
          return;
        }
        reportError(new Error("Preview falhou após 3 tentativas"), {
          feature: "add-song",
          step: "preview-retry-exhausted",
        });
        patch({ error: true, playing: false, loading: false });
      };
      let address = urls.current.get(result.id);
      try {
        if (!address) address = await getPreviewUrl(result.id);
      } catch (error) {
        if (g === generation.current) await fail(error);
        return;
      }
      if (g !== generation.current) return;
      urls.current.set(result.id, address);

      const audio = new Audio();
      audio.preload = "auto";
      audio.volume = volumeRef.current.muted ? 0 : volumeRef.current.volume;
      element.current = audio;
      const durationOf = () => (result.duration > 0 ? result.duration : audio.duration);
      if (canStreamPreview()) {
        try {
          const source = new MediaSource();
          const objectUrl = URL.createObjectURL(source);
          audio.src = objectUrl;
          const handle = streamPreview(address, source, {
            onBuffered: (end) => patch({ bufferedEnd: end }),
            getCurrentTime: () => audio.currentTime,
            onError: (error) => console.warn("[preview] MSE stream error:", error),
          });
          stream.current = { handle, objectUrl };
          audio.addEventListener("seeking", () => {
            const t = audio.currentTime;
            const total = handle.getTotalSize();
            const d = durationOf();
            if (total > 0 && Number.isFinite(d) && d > 0 && !inBuffered(audio, t)) handle.jumpToByte((t / d) * total);
          });
        } catch (error) {
          console.warn("[preview] MSE setup falhou, usando URL direta:", error);
          audio.src = address;
        }
      } else {
        audio.src = address;
      }
      if (result.duration > 0) patch({ duration: result.duration });
      audio.addEventListener("timeupdate", () => {
        const d = durationOf();
        if (Number.isFinite(d) && d > 0 && audio.currentTime >= d) {
          audio.pause();
          audio.currentTime = 0;
          patch({ playing: false, position: 0 });
        } else patch({ position: audio.currentTime });
      });
      audio.addEventListener("progress", () => {
        const d = durationOf();
        if (audio.buffered.length > 0 && Number.isFinite(d) && d > 0)
          patch({ bufferedEnd: audio.buffered.end(audio.buffered.length - 1) });
      });
      audio.addEventListener("loadedmetadata", () => {
        if (result.duration <= 0 && Number.isFinite(audio.duration)) patch({ duration: audio.duration });
      });
      audio.addEventListener("ended", () => patch({ playing: false, position: 0 }));
      audio.addEventListener("playing", () => patch({ playing: true, error: false, loading: false }));
      audio.addEventListener("waiting", () => patch({ loading: true }));
      audio.addEventListener("canplay", () => patch({ loading: false }));
      audio.addEventListener("pause", () => patch({ playing: false }));
      audio.addEventListener("error", (event) => {
        if (!audio.paused || audio.currentTime > 0) {
          console.warn("[preview] erro não-fatal de áudio", event);
          return;
        }
        if (element.current === audio) void fail(audio.error ?? new Error("audio error"));
      });
      if (g !== generation.current) {
        audio.pause();
        audio.removeAttribute("src");
        element.current = null;
        return;
      }
      const player = usePlayerStore.getState();
      if (player.isPlaying && player.currentSong) {
        dropStream();
        audio.pause();
        audio.removeAttribute("src");
        element.current = null;
        patch({ resultId: null, playing: false, loading: false });
        return;
      }
      audio.play().catch((reason) => console.warn("[preview] play() promise rejected (often non-fatal)", reason));
    },
    [patch],
  );

  const startPreview = useCallback(
    (result: YoutubeSearchResult) => {
      stopPreview();
      patch({ resultId: result.id, loading: true });
      const g = ++generation.current;
      void load(result, g, 1);
    },
    [load, patch, stopPreview],
  );

  const requestPreview = useCallback(
    (result: YoutubeSearchResult) => {
      const audio = element.current;
      if (state.resultId === result.id && audio) {
        if (!audio.paused) audio.pause();
        else audio.play().catch((reason) => console.warn("[preview] play() resume rejected", reason));
        return;
      }
      if (usePlayerStore.getState().isPlaying) {
        patch({ conflict: result });
        return;
      }
      patch({ conflict: null });
      startPreview(result);
    },
    [patch, startPreview, state.resultId],
  );

  const pauseMainAndPreview = useCallback(() => {
    const pending = state.conflict;
    pauseAudio();
    usePlayerStore.getState().pause();
    patch({ conflict: null });
    if (pending) startPreview(pending);
  }, [patch, startPreview, state.conflict]);

  const seek = useCallback(
    (t: number) => {
      const audio = element.current;
      if (!audio || !(state.duration > 0)) return;
      audio.currentTime = t;
      patch({ position: t });
    },
    [patch, state.duration],
  );

  // Volume and mute reach the element and the stored volume.
  useEffect(() => {
    volumeRef.current = { volume: state.volume, muted: state.muted };
    if (element.current) element.current.volume = state.muted ? 0 : state.volume;
    try {
      localStorage.setItem(VOLUME_KEY, String(state.volume));
    } catch {
      // Not remembering the volume is harmless.
    }
  }, [state.volume, state.muted]);

  // The main player starting a song stops a playing preview.
  useEffect(
    () =>
      usePlayerStore.subscribe((now, before) => {
        if (now.isPlaying === before.isPlaying && now.currentSong === before.currentSong) return;
        if (now.isPlaying && element.current && !element.current.paused) stopPreview();
      }),
    [stopPreview],
  );

  // When the dialog goes away the element is silenced.
  useEffect(
    () => () => {
      generation.current += 1;
      dropStream();
      dropElement(false);
    },
    [],
  );

  return {
    state,
    stopPreview,
    requestPreview,
    pauseMainAndPreview,
    dismissConflict: () => patch({ conflict: null }),
    seek,
    setVolume: (volume: number) => setState((s) => ({ ...s, volume, muted: volume > 0 ? false : s.muted })),
    toggleMute: () => setState((s) => ({ ...s, muted: !s.muted })),
    clearUrlCache: () => urls.current.clear(),
  };
}

export type PreviewControls = ReturnType<typeof usePreview>;
