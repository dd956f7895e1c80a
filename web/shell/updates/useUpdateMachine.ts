// The background update machine of the signed-in root: an hourly check, a download in the
// background, a notice, and an install by itself after two hours that never interrupts a song.
import { useEffect, useRef, useState } from "react";
import { reportError } from "../../core";
import { relaunch, check } from "../../platform";
import {
  BACKGROUND_DOWNLOAD_LIMIT_MS,
  isMissingFeed,
  setRelaunchFocusFlag,
  withTimeout,
  type PendingUpdate,
} from "./updateFlow";

export const CHECK_INTERVAL_MS = 3_600_000;
export const CHECK_RETRY_WHILE_PLAYING_MS = 300_000;
export const AUTO_INSTALL_MS = 7_200_000;
export const AUTO_INSTALL_RETRY_WHILE_PLAYING_MS = 60_000;
export const RENOTIFY_AFTER_SKIP_MS = 3_600_000;

export type UpdateView = { kind: "idle" } | { kind: "ready"; update: PendingUpdate } | { kind: "installing" };

export interface UpdateMachineOptions {
  /** Whether a song is playing now; an install or a check waits while it is. */
  isPlaying: () => boolean;
  checkForUpdate?: () => Promise<PendingUpdate | null>;
  restart?: () => Promise<void>;
}

type Timer = ReturnType<typeof setTimeout> | null;

export function useUpdateMachine({ isPlaying, checkForUpdate = check, restart = relaunch }: UpdateMachineOptions) {
  const [view, setView] = useState<UpdateView>({ kind: "idle" });
  const live = useRef({ isPlaying, checkForUpdate, restart });
  live.current = { isPlaying, checkForUpdate, restart };
  const state = useRef({
    pending: null as PendingUpdate | null,
    skipped: null as PendingUpdate | null,
    checking: false,
    unmounted: false,
    checkTimer: null as Timer,
    installTimer: null as Timer,
    renotifyTimer: null as Timer,
  });

  const clear = (name: "checkTimer" | "installTimer" | "renotifyTimer") => {
    const timer = state.current[name];
    if (timer) clearTimeout(timer);
    state.current[name] = null;
  };

  // Timers may fire with the closures of an earlier render: everything goes through refs.
  async function install(update: PendingUpdate) {
    clear("installTimer");
    clear("renotifyTimer");
    setView({ kind: "installing" });
    try {
      await update.install();
      setRelaunchFocusFlag();
      await live.current.restart();
    } catch (error) {
      reportError(error, { feature: "update-notification", step: "install-relaunch-falhou" });
      if (!state.current.unmounted) {
        setView({ kind: "ready", update });
        armAutoInstall(AUTO_INSTALL_MS);
      }
    }
  }

  function armAutoInstall(ms: number) {
    clear("installTimer");
    state.current.installTimer = setTimeout(() => {
      state.current.installTimer = null;
      const update = state.current.pending;
      if (state.current.unmounted || !update) return;
      if (live.current.isPlaying()) armAutoInstall(AUTO_INSTALL_RETRY_WHILE_PLAYING_MS);
      else void install(update);
    }, ms);
  }

  function notify(update: PendingUpdate) {
    if (state.current.unmounted) return;
    state.current.pending = update;
    setView({ kind: "ready", update });
    armAutoInstall(AUTO_INSTALL_MS);
  }

  function armCheck(ms: number) {
    clear("checkTimer");
    state.current.checkTimer = setTimeout(() => {
      state.current.checkTimer = null;
      void runCheck();
    }, ms);
  }

  async function runCheck() {
    const s = state.current;
    if (s.checking || s.unmounted || s.pending) return;
    if (live.current.isPlaying()) {
      armCheck(CHECK_RETRY_WHILE_PLAYING_MS);
      return;
    }
    s.checking = true;
    try {
      const update = await live.current.checkForUpdate();
      if (s.unmounted) return;
      if (update) {
        await withTimeout(update.download(), BACKGROUND_DOWNLOAD_LIMIT_MS, "download do update");
        if (s.unmounted) return;
        notify(update);
      } else {
        armCheck(CHECK_INTERVAL_MS);
      }
    } catch (error) {
      if (!isMissingFeed(error)) console.warn("[updater] check/download falhou:", error);
      if (!s.unmounted) armCheck(CHECK_INTERVAL_MS);
    } finally {
      s.checking = false;
    }
  }

  useEffect(() => {
    const s = state.current;
    s.unmounted = false;
    armCheck(CHECK_INTERVAL_MS);
    return () => {
      s.unmounted = true;
      clear("checkTimer");
      clear("installTimer");
      clear("renotifyTimer");
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- armed once per mount; the timers read everything through refs
  }, []);

  const restartNow = () => {
    const update = state.current.pending;
    if (update) void install(update);
  };

  const skip = () => {
    clear("installTimer");
    state.current.skipped = state.current.pending;
    state.current.pending = null;
    setView({ kind: "idle" });
    clear("renotifyTimer");
    state.current.renotifyTimer = setTimeout(() => {
      state.current.renotifyTimer = null;
      const held = state.current.skipped;
      state.current.skipped = null;
      if (!state.current.unmounted && held) notify(held);
    }, RENOTIFY_AFTER_SKIP_MS);
  };

  return { view, restartNow, skip };
}
