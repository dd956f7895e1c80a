// Feeds a search result's audio stream into a media source in 2 MiB ranges as it plays:
// retries, room made when the buffer is full, and jumps when the listener seeks into bytes
// not loaded yet (also after the whole stream was appended and part of it evicted).
import { fetch as hostFetch } from "../../platform";

export const PREVIEW_MIME = 'audio/mp4; codecs="mp4a.40.2"';
export const RANGE_BYTES = 2_097_152;
const RANGE_TRIES = 3;
const RANGE_RETRY_STEP_MS = 300;
const APPEND_TRIES = 3;
const KEEP_BEHIND_S = 10;

export interface PreviewStreamHandle {
  abort: () => void;
  jumpToByte: (offset: number) => void;
  getTotalSize: () => number;
}

export interface StreamPreviewOptions {
  onBuffered: (end: number) => void;
  getCurrentTime: () => number;
  onError: (error: unknown) => void;
  fetch?: (url: string, init: { signal: AbortSignal; headers: Record<string, string> }) => Promise<Response>;
  sleep?: (ms: number) => Promise<void>;
}

export function canStreamPreview(): boolean {
  const source = (globalThis as { MediaSource?: { isTypeSupported?: (type: string) => boolean } }).MediaSource;
  return typeof source?.isTypeSupported === "function" && source.isTypeSupported(PREVIEW_MIME);
}

const abortError = () => new DOMException("The stream was aborted", "AbortError");
const isQuotaError = (error: unknown) => (error as { name?: string } | null)?.name === "QuotaExceededError";

/** The total length from a Content-Range header ("bytes 0-99/1234"), or 0 when absent or unknown. */
export function totalFromContentRange(header: string | null): number {
  if (!header) return 0;
  const digits = header.slice(header.lastIndexOf("/") + 1).trim();
  return /^\d+$/.test(digits) ? Number(digits) : 0;
}

export function streamPreview(
  url: string,
  mediaSource: MediaSource,
  options: StreamPreviewOptions,
): PreviewStreamHandle {
  const fetchRange = options.fetch ?? ((address, init) => hostFetch(address, init));
  const sleep = options.sleep ?? ((ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms)));
  const master = new AbortController();
  let request = new AbortController();
  let pendingJump: number | null = null;
  let total = 0;
  let buffer: SourceBuffer | null = null;
  let running = false;
  let wholeBody = false;
  master.signal.addEventListener("abort", () => request.abort());

  const waitForUpdateEnd = (sourceBuffer: SourceBuffer, start: () => void) =>
    new Promise<void>((resolve, reject) => {
      const done = () => {
        sourceBuffer.removeEventListener("updateend", done);
        sourceBuffer.removeEventListener("error", failed);
        resolve();
      };
      const failed = () => {
        sourceBuffer.removeEventListener("updateend", done);
        sourceBuffer.removeEventListener("error", failed);
        reject(new Error("SourceBuffer error"));
      };
      sourceBuffer.addEventListener("updateend", done);
      sourceBuffer.addEventListener("error", failed);
      try {
        start();
      } catch (error) {
        sourceBuffer.removeEventListener("updateend", done);
        sourceBuffer.removeEventListener("error", failed);
        reject(error);
      }
    });

  async function append(sourceBuffer: SourceBuffer, bytes: Uint8Array): Promise<void> {
    for (let attempt = 1; ; attempt += 1) {
      try {
        await waitForUpdateEnd(sourceBuffer, () => sourceBuffer.appendBuffer(bytes as BufferSource));
        return;
      } catch (error) {
        if (!isQuotaError(error) || attempt >= APPEND_TRIES) throw error;
        const ranges = sourceBuffer.buffered;
        if (ranges.length === 0) throw error;
        const start = ranges.start(0);
        const end = Math.max(start + 0.1, options.getCurrentTime() - KEEP_BEHIND_S);
        await waitForUpdateEnd(sourceBuffer, () => sourceBuffer.remove(start, end));
      }
    }
  }

  async function fetchWithRetries(from: number, to: number, signal: AbortSignal): Promise<Response> {
    let lastError: unknown;
    for (let attempt = 1; attempt <= RANGE_TRIES; attempt += 1) {
      if (signal.aborted) throw abortError();
      try {
        const answer = await fetchRange(url, { signal, headers: { Range: `bytes=${from}-${to}` } });
        if (!answer.ok && answer.status !== 206) throw new Error(`HTTP ${answer.status}`);
        return answer;
      } catch (error) {
        if (signal.aborted) throw abortError();
        lastError = error;
        console.warn(`[MSE] Range ${from}-${to} falhou (tentativa ${attempt}/${RANGE_TRIES}):`, error);
        await sleep(RANGE_RETRY_STEP_MS * attempt);
      }
    }
    throw lastError;
  }

  function endStream(): void {
    if (mediaSource.readyState !== "open") return;
    try {
      mediaSource.endOfStream();
    } catch {
      // Ending twice or while updating changes nothing for the listener.
    }
  }

  async function run(sourceBuffer: SourceBuffer, from: number): Promise<void> {
    let position = from;
    while (!master.signal.aborted) {
      if (pendingJump !== null) {
        position = pendingJump;
        pendingJump = null;
      }
      request = new AbortController();
      if (total > 0 && position >= total) {
        endStream();
        return;
      }
      const last = total > 0 ? Math.min(position + RANGE_BYTES - 1, total - 1) : position + RANGE_BYTES - 1;
      try {
        const answer = await fetchWithRetries(position, last, request.signal);
        if (total === 0) total = totalFromContentRange(answer.headers.get("content-range"));
        const bytes = new Uint8Array(await answer.arrayBuffer());
        if (master.signal.aborted) return;
        if (pendingJump !== null) continue;
        await append(sourceBuffer, bytes);
        const ranges = sourceBuffer.buffered;
        if (ranges.length > 0) options.onBuffered(ranges.end(ranges.length - 1));
        position += bytes.length;
        if (answer.status === 200) wholeBody = true;
        if (wholeBody || (total > 0 && position >= total)) {
          endStream();
          return;
        }
      } catch (error) {
        if (master.signal.aborted) return;
        if (pendingJump !== null) continue;
        throw error;
      }
    }
  }

  function start(sourceBuffer: SourceBuffer, from: number): void {
    running = true;
    run(sourceBuffer, from)
      .catch((error) => {
        if (!master.signal.aborted) options.onError(error);
      })
      .finally(() => {
        running = false;
        // A jump that came in as the run was ending starts the next one.
        if (pendingJump !== null && !master.signal.aborted && !wholeBody) start(sourceBuffer, pendingJump);
      });
  }

  const opened =
    mediaSource.readyState === "open"
      ? Promise.resolve()
      : new Promise<void>((resolve, reject) => {
          mediaSource.addEventListener("sourceopen", () => resolve(), { once: true });
          master.signal.addEventListener("abort", () => reject(abortError()), { once: true });
        });
  opened
    .then(() => {
      if (master.signal.aborted) return;
      buffer = mediaSource.addSourceBuffer(PREVIEW_MIME);
      start(buffer, 0);
    })
    .catch((error) => {
      if (!master.signal.aborted) options.onError(error);
    });

  return {
    abort: () => master.abort(),
    jumpToByte: (offset) => {
      pendingJump = Math.max(0, Math.floor(offset));
      request.abort();
      // Once everything was appended the run has ended; data evicted since is fetched again.
      if (!running && buffer && !master.signal.aborted && !wholeBody) start(buffer, pendingJump);
    },
    getTotalSize: () => total,
  };
}
