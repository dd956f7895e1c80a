// How a tab that stays mounted while hidden reloads: when it becomes the tab shown, and when the
// mirror changes while it is shown. Mounting does not reload: the tab loads by itself then.
import { useEffect, useRef } from "react";
import { useMirrorRevision } from "./mirrorRevision";

export function useLibrarySeedRefresh(active: boolean, reload: () => void): void {
  const latest = useRef(reload);
  useEffect(() => {
    latest.current = reload;
  });
  const revision = useMirrorRevision();
  const firstRun = useRef(true);
  useEffect(() => {
    if (firstRun.current) {
      firstRun.current = false;
      return;
    }
    if (active) latest.current();
  }, [active, revision]);
}
