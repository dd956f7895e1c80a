// A manage tab's data: read at once and whenever the reader changes, read again (by `reload`)
// while the tab is shown and the mirror changes, and when the tab is shown again.
import { useEffect } from "react";
import { useLibrarySeedRefresh } from "../core";

export function useTabData(active: boolean, load: () => Promise<unknown>, reload: () => Promise<unknown> = load): void {
  useEffect(() => {
    void load();
  }, [load]);
  useLibrarySeedRefresh(active, () => void reload());
}
