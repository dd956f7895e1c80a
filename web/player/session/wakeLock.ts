// Keeps the screen awake while the player plays, through the web view's Screen Wake Lock.
import { reportError } from "../../core";

// The web view may refuse every request (it does under a plain X server); one report per page
// life says so without flooding the reports at every play.
let refusalReported = false;

/**
 * Holds a screen lock until the returned function is called. A refused request is tried again
 * when the document next becomes visible; a lock the web view drops by itself stays counted.
 */
export function keepScreenAwake(): () => void {
  const wakeLock = typeof navigator !== "undefined" ? navigator.wakeLock : undefined;
  if (!wakeLock) return () => {};
  let ended = false;
  let lock: WakeLockSentinel | null = null;
  let requesting = false;

  const request = () => {
    if (ended || lock || requesting) return;
    requesting = true;
    wakeLock.request("screen").then(
      (obtained) => {
        requesting = false;
        if (ended) {
          obtained.release().catch(() => {});
          return;
        }
        lock = obtained;
      },
      (error: unknown) => {
        requesting = false;
        if (refusalReported) return;
        refusalReported = true;
        reportError(error, { feature: "audio", step: "wake-lock-acquire" });
      },
    );
  };
  const onVisibility = () => {
    if (document.visibilityState === "visible") request();
  };

  request();
  document.addEventListener("visibilitychange", onVisibility);
  return () => {
    ended = true;
    document.removeEventListener("visibilitychange", onVisibility);
    const held = lock;
    lock = null;
    held?.release().catch(() => {});
  };
}
