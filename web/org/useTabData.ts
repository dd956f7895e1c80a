// A manage tab's data: read at once and whenever the reader changes, read again (by `reload`)
// while the tab is shown and the mirror changes, and when the tab is shown again.
import { useEffect, useRef } from "react";
import { useLibrarySeedRefresh, useScreenData, type ScreenData } from "../core";

export function useTabData(active: boolean, load: () => Promise<unknown>, reload: () => Promise<unknown> = load): void {
  useEffect(() => {
    void load();
  }, [load]);
  useLibrarySeedRefresh(active, () => void reload());
}

/**
 * A manage tab's data through the screen-data hook: read at mount, whenever the mirror changes and
 * whenever the tab is shown again; a failed read ends the loading state.
 */
export function useTabScreenData<T>(active: boolean, load: () => Promise<T>): ScreenData<T> {
  const screen = useScreenData(load);
  const { reload } = screen;
  const wasShown = useRef(active);
  useEffect(() => {
    if (active && !wasShown.current) void reload();
    wasShown.current = active;
  }, [active, reload]);
  return screen;
}
