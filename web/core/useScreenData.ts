// One way for a screen to read its data: the read runs on mount, again whenever the mirror's
// revision moves, and again on demand; an answer that a newer read or an unmount has overtaken
// is dropped, so a slow old read can never paint over a newer one.
import { useCallback, useEffect, useRef, useState } from "react";
import { useMirrorRevision } from "./mirrorRevision";
import { useEarlyFirstRead } from "./useEarlyFirstRead";

export interface ScreenData<T> {
  /** The latest answer of the current load function; undefined until its first answer. */
  data: T | undefined;
  /** True until the current load function has answered or failed; a reload keeps what is shown. */
  loading: boolean;
  /** Why the latest read failed; null once a read succeeds. */
  error: unknown;
  /** Reads again; settles once this read has landed or been overtaken. Never rejects. */
  reload: () => Promise<void>;
}

export interface ScreenDataOptions {
  /** Hears each failure of a read that was still the latest one. */
  onError?: (error: unknown) => void;
}

interface Answer<T> {
  source: () => Promise<T>;
  data: T | undefined;
  loading: boolean;
  error: unknown;
}

/**
 * Reads a screen's data with `load`. Pass a memoised function (useCallback): a new function is a
 * new read (another id, another organisation) and starts from the loading state again.
 */
export function useScreenData<T>(load: () => Promise<T>, options: ScreenDataOptions = {}): ScreenData<T> {
  const revision = useMirrorRevision();
  const [answer, setAnswer] = useState<Answer<T>>(() => ({
    source: load,
    data: undefined,
    loading: true,
    error: null,
  }));
  const latest = useRef(0);
  const current = useRef(load);
  const takeRead = useEarlyFirstRead(load, [load, revision]);
  const onError = useRef(options.onError);
  useEffect(() => {
    current.current = load;
    onError.current = options.onError;
  });

  const run = useCallback(async (source: () => Promise<T>, answer?: Promise<T>) => {
    const ticket = ++latest.current;
    try {
      const data = await (answer ?? source());
      if (ticket === latest.current) setAnswer({ source, data, loading: false, error: null });
    } catch (error) {
      if (ticket !== latest.current) return;
      // A failed read ends the loading state: the screen shows what it has, never an endless spinner.
      setAnswer((before) => ({
        source,
        data: before.source === source ? before.data : undefined,
        loading: false,
        error,
      }));
      onError.current?.(error);
    }
  }, []);

  useEffect(() => {
    void run(load, takeRead(load, [load, revision]));
    // Whatever is still in flight when the load function, the revision or the screen goes is stale.
    return () => {
      latest.current += 1;
    };
  }, [load, revision, run, takeRead]);

  const reload = useCallback(() => run(current.current), [run]);

  // Until the first answer for a new load function lands, show nothing of the previous one.
  if (answer.source !== load) return { data: undefined, loading: true, error: null, reload };
  return { data: answer.data, loading: answer.loading, error: answer.error, reload };
}
