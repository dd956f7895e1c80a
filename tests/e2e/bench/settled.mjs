// Waits, before a timed run, until the page has settled after the run before it: work that a
// screen goes on doing once it has painted (drawing rows out of sight, measuring cards) would
// otherwise be timed as part of the next run, ours or the reference's.

// Settled: this many frames in a row in which nothing on the page changed.
const QUIET_FRAMES = 10;
// One look at the page lasts at most this many frames; the looks go on until one sees it settle.
const LOOK_FRAMES = 120;

/** Resolves once the page of session `s` has gone QUIET_FRAMES frames without a change. */
export function pageSettled(s) {
  const look = () =>
    s.executeAsync(
      `const [quietFrames, lookFrames, done] = arguments;
       let changed = false;
       const observer = new MutationObserver(() => (changed = true));
       observer.observe(document, { childList: true, subtree: true, attributes: true, characterData: true });
       let quiet = 0;
       let frames = 0;
       const frame = () => {
         quiet = changed ? 0 : quiet + 1;
         changed = false;
         if (quiet >= quietFrames || ++frames >= lookFrames) {
           observer.disconnect();
           done(quiet >= quietFrames);
         } else requestAnimationFrame(frame);
       };
       requestAnimationFrame(frame);`,
      [QUIET_FRAMES, LOOK_FRAMES],
    );
  return s.waitFor(look, { what: "the page settled" });
}
