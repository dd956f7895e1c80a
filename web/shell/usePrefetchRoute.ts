// Warms the local database before a screen opens (on pointing at its menu item).
import { useCallback, useRef } from "react";
import { getCurrentOrgId, getDatabase } from "../core";

export type PrefetchKey = "library" | "playlists" | "groups";

const QUERIES: Record<PrefetchKey, string> = {
  library: "SELECT id FROM songs WHERE org_id = ? ORDER BY created_at DESC LIMIT 1",
  playlists: "SELECT id FROM playlists WHERE org_id = ? ORDER BY scheduled_at ASC LIMIT 1",
  groups: "SELECT id FROM groups WHERE org_id = ? ORDER BY name LIMIT 1",
};

export function usePrefetchRoute(): (key: PrefetchKey) => void {
  const done = useRef(new Set<string>());
  return useCallback((key: PrefetchKey) => {
    const orgId = getCurrentOrgId();
    if (!orgId) return;
    const pair = `${key}:${orgId}`;
    if (done.current.has(pair)) return;
    done.current.add(pair);
    getDatabase()
      .then((db) => db.select(QUERIES[key], [orgId]))
      .catch((error) => {
        console.debug("[usePrefetchRoute] prefetch failed for", key, error);
        done.current.delete(pair);
      });
  }, []);
}
