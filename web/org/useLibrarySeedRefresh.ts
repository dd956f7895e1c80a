// How each tab of the manage page reloads: when it becomes the tab shown, and when the local
// data changes while it is shown. Mounting does not reload: every tab loads by itself then.
import { useEffect, useRef } from "react";
import { useLibraryUiStore } from "../library";

export function useLibrarySeedRefresh(active: boolean, reload: () => void): void {
  const latest = useRef(reload);
  latest.current = reload;
  const seed = useLibraryUiStore((state) => state.librarySeed);
  const firstRun = useRef(true);
  useEffect(() => {
    if (firstRun.current) {
      firstRun.current = false;
      return;
    }
    if (active) latest.current();
  }, [active, seed]);
}

/** A manage tab's data: read at once and whenever the reader changes, read again (by `reload`) while the tab is shown and the library changes. */
export function useTabData(active: boolean, load: () => Promise<unknown>, reload: () => Promise<unknown> = load): void {
  useEffect(() => {
    void load();
  }, [load]);
  useLibrarySeedRefresh(active, () => void reload());
}
