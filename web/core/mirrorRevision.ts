// The mirror's revision: a number that changes after every synchronisation pass and after every
// local write that screens show. Screens re-read the mirror whenever it changes.
import { useSyncExternalStore } from "react";

type RevisionListener = (revision: number) => void;

let revision = 0;
const listeners = new Set<RevisionListener>();

export function getMirrorRevision(): number {
  return revision;
}

/** Announces that the mirror changed; every subscriber hears the new revision. */
export function bumpMirrorRevision(): void {
  revision += 1;
  for (const listener of [...listeners]) {
    try {
      listener(revision);
    } catch (error) {
      // One failing watcher must not keep the others from hearing the change.
      console.error("[mirror] revision listener failed:", error);
    }
  }
}

/** Calls `listener` after each change; answers the function that stops it. */
export function subscribeMirrorRevision(listener: RevisionListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** The current revision; the component renders again whenever it changes. */
export function useMirrorRevision(): number {
  return useSyncExternalStore(subscribeMirrorRevision, getMirrorRevision);
}
