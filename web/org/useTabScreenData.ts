// A manage tab's data. The tabs stay mounted while hidden, so besides what the screen-data hook
// does (read at mount and whenever the mirror changes) a tab reads again when it is shown again.
import { useEffect, useRef } from "react";
import { useScreenData, type ScreenData } from "../core";

/** Reads a tab's data with `load` (memoised); a failed read ends the loading state. */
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
