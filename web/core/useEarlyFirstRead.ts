// A screen's first read, sent while its first render runs instead of from the effect after the
// commit: the host works on it while the page commits (a route change unmounts the screen
// before and mounts this one), which is often longer than the read itself.
import { useCallback, useRef } from "react";

interface EarlyRead<T> {
  deps: readonly unknown[];
  answer: Promise<T>;
}

function started<T>(read: () => Promise<T>): Promise<T> {
  let answer: Promise<T>;
  try {
    answer = read();
  } catch (error) {
    answer = Promise.reject(error);
  }
  answer.catch(() => {}); // its failure is handled where it is taken
  return answer;
}

const sameDeps = (a: readonly unknown[], b: readonly unknown[]) =>
  a.length === b.length && a.every((value, i) => Object.is(value, b[i]));

/**
 * Starts `read` during the first render. Answers a stable function with which the screen's
 * effect takes its read: the early one, once, when the effect's `deps` are still those of the
 * first render; else a new call of the `read` it passes.
 */
export function useEarlyFirstRead<T>(
  read: () => Promise<T>,
  deps: readonly unknown[],
): (read: () => Promise<T>, deps: readonly unknown[]) => Promise<T> {
  const early = useRef<EarlyRead<T> | null | undefined>(undefined);
  if (early.current === undefined) early.current = { deps, answer: started(read) };
  return useCallback((current: () => Promise<T>, currentDeps: readonly unknown[]) => {
    const first = early.current;
    early.current = null;
    return first && sameDeps(first.deps, currentDeps) ? first.answer : started(current);
  }, []);
}
