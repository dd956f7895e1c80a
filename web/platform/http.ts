// The host HTTP plugin's fetch: a drop-in for the web view's fetch that sends the request
// through the native HTTP client (within the capability's address scope) and streams the
// response body back in pieces.
import { invoke } from "./ipc";

export interface ClientOptions {
  /** Connection time-out in milliseconds. */
  connectTimeout?: number;
  /** Redirects to follow; 0 hands every redirect back as the answer. */
  maxRedirections?: number;
  /**
   * A body that the host reads from a local file, in place of `body`: the bytes go from the
   * disk to the network without entering the page. The file must lie within the file-system
   * scope for reading.
   */
  bodyFile?: FileRange;
}

export interface FileRange {
  path: string;
  offset: number;
  length: number;
}

const CANCELLED = "Request cancelled";
const FIRST_PIECE_BYTES = 64 * 1024;
// Statuses whose response cannot carry a body.
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

interface FetchHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
  /** The body's pieces end in a mark: 1 on the last, else 0. */
  markLast?: boolean;
}

function cancelledError(): Error {
  return new Error(CANCELLED);
}

// A body left unread would keep its native transfer open; closing it when the response is
// collected keeps long sessions from piling them up.
const unreadBodies =
  typeof FinalizationRegistry === "undefined"
    ? null
    : new FinalizationRegistry<number>((rid) => {
        invoke("plugin:http|fetch_cancel_body", { rid }).catch(() => {});
      });

function requestHeaders(input: RequestInfo | URL, init: RequestInit | undefined, request: Request): [string, string][] {
  // A plain Headers object keeps every name the caller set (Content-Length, User-Agent...);
  // a Request's own headers would drop the ones the web view reserves for itself.
  const headers = new Headers(init?.headers ?? (input instanceof Request ? input.headers : undefined));
  const type = request.headers.get("content-type");
  if (type && !headers.has("content-type")) headers.set("content-type", type);
  return Array.from(headers.entries());
}

function bodyStream(rid: number, marked: boolean, signal: AbortSignal | null | undefined): ReadableStream<Uint8Array> {
  let done = false;
  const stop = () => {
    if (done) return;
    done = true;
    invoke("plugin:http|fetch_cancel_body", { rid }).catch(() => {});
  };
  let onAbort: (() => void) | null = null;
  let first = true;
  const stream = new ReadableStream<Uint8Array>({
    start(controller) {
      if (!signal) return;
      onAbort = () => {
        stop();
        controller.error(cancelledError());
      };
      signal.addEventListener("abort", onAbort, { once: true });
    },
    async pull(controller) {
      if (done) return;
      try {
        // The first read asks for a small piece over the host's message channel, which answers
        // sooner than its byte transport and is not held back behind other requests' reads; most
        // bodies fit in it. The rest come as raw bytes.
        const answer = first
          ? await invoke<Uint8Array>("plugin:http|fetch_read_body", { rid, limit: FIRST_PIECE_BYTES })
          : await invoke<Uint8Array>("plugin:http|fetch_read_body", { rid }, { binary: true });
        first = false;
        if (done) return;
        // A marked body needs no read for its end alone; an unmarked one ends with an empty piece.
        const size = answer.byteLength;
        const last = marked ? size === 0 || answer[size - 1] === 1 : size === 0;
        const piece = marked ? answer.subarray(0, Math.max(0, size - 1)) : answer;
        if (piece.byteLength > 0) controller.enqueue(piece);
        if (last) {
          done = true;
          unreadBodies?.unregister(stream);
          if (onAbort) signal?.removeEventListener("abort", onAbort);
          controller.close();
        }
      } catch (e) {
        if (done) return;
        done = true;
        controller.error(new Error(String(e)));
      }
    },
    cancel() {
      stop();
    },
  });
  unreadBodies?.register(stream, rid, stream);
  return stream;
}

/** Fetches through the native HTTP client. Aborting the signal rejects with "Request cancelled". */
export async function fetch(input: RequestInfo | URL, init?: RequestInit & ClientOptions): Promise<Response> {
  const signal = init?.signal ?? (input instanceof Request ? input.signal : undefined);
  if (signal?.aborted) throw cancelledError();

  const request = new Request(input, init);
  const bytes = new Uint8Array(await request.arrayBuffer());
  const hasBody =
    init?.body !== undefined && init?.body !== null ? true : input instanceof Request && input.body !== null;
  const args: Record<string, unknown> = {
    method: request.method,
    url: request.url,
    headers: requestHeaders(input, init, request),
  };
  if (init?.connectTimeout !== undefined) args.connectTimeout = init.connectTimeout;
  if (init?.bodyFile) args.bodyFile = init.bodyFile;
  const redirections = init?.maxRedirections ?? (request.redirect === "follow" ? undefined : 0);
  if (redirections !== undefined) args.maxRedirections = redirections;
  // Without a signal nothing can cancel the request before its head, so the host starts it at
  // once and answers the head: one exchange with the host instead of two.
  if (!signal) args.send = true;
  // Each body piece comes marked as the last or not, so that a body which arrived whole takes
  // one read, with none for its end alone.
  args.markLast = true;

  if (signal?.aborted) throw cancelledError();
  const answer = await invoke<number | FetchHead>(
    "plugin:http|fetch",
    args,
    hasBody ? { body: bytes } : undefined,
  ).catch((e: unknown) => {
    // Started at once, the request's own failure comes here, as it would from fetch_send.
    throw signal || e instanceof Error ? e : new Error(String(e));
  });
  // A host that starts requests only on fetch_send answers the id alone.
  const head = await send(answer, signal);

  const noBody = request.method === "HEAD" || NULL_BODY_STATUSES.has(head.status);
  let body: ReadableStream<Uint8Array> | null = null;
  if (noBody) {
    // Nothing will be read: let the native side forget the transfer.
    invoke("plugin:http|fetch_cancel_body", { rid: head.rid }).catch(() => {});
  } else {
    body = bodyStream(head.rid, head.markLast === true, signal);
  }
  const response = new Response(body, {
    status: head.status,
    statusText: head.statusText,
    headers: head.headers,
  });
  Object.defineProperty(response, "url", { value: head.url });
  return response;
}

// The head of a request the host started, or of a registered one that this starts; aborting
// the signal cancels it.
async function send(answer: number | FetchHead, signal: AbortSignal | null | undefined): Promise<FetchHead> {
  if (typeof answer !== "number") return answer;
  const rid = answer;
  let cancelled = false;
  const onAbort = () => {
    cancelled = true;
    invoke("plugin:http|fetch_cancel", { rid }).catch(() => {});
  };
  if (signal?.aborted) onAbort();
  signal?.addEventListener("abort", onAbort);
  let head: FetchHead;
  try {
    if (cancelled) throw cancelledError();
    head = await invoke<FetchHead>("plugin:http|fetch_send", { rid });
  } catch (e) {
    if (cancelled) throw cancelledError();
    throw e instanceof Error ? e : new Error(String(e));
  } finally {
    signal?.removeEventListener("abort", onAbort);
  }
  if (cancelled) throw cancelledError();
  return head;
}
