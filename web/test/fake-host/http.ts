// The HTTP plugin of the fake host: the same five commands as the native plugin, forwarded
// to Node's fetch. Only loopback addresses are admitted unless a test sets another scope, so
// tests never reach the network.
import { open } from "node:fs/promises";
import { checkedPath, currentFakeHost, registerCommand, type CommandHandler } from "./index";

type Scope = (url: string) => boolean;

const loopbackOnly: Scope = (url) => /^http:\/\/(127\.0\.0\.1|localhost)(:\d+)?\//.test(url);
let scope: Scope = loopbackOnly;

/** Replaces the admitted addresses (null restores loopback only). */
export function setHttpScope(next: Scope | null): void {
  scope = next ?? loopbackOnly;
}

interface PendingRequest {
  init: RequestInit;
  url: string;
  controller: AbortController;
  reader?: ReadableStreamDefaultReader<Uint8Array>;
}

// Node's own fetch, taken at load: a test may replace the page's fetch to prove nothing uses it.
const nodeFetch = globalThis.fetch;

const requests = new Map<number, PendingRequest>();
let nextRid = 1;

function take(rid: unknown): PendingRequest {
  const request = requests.get(Number(rid));
  if (!request) throw `resource id ${String(rid)} is invalid`;
  return request;
}

// A body named by file and byte range, read here as the native plugin reads it: within the
// file-system scope and within the file.
async function fileRange(range: unknown): Promise<Uint8Array> {
  const { path, offset, length } = (range ?? {}) as { path?: unknown; offset?: unknown; length?: unknown };
  if (
    !Number.isSafeInteger(offset) ||
    !Number.isSafeInteger(length) ||
    (offset as number) < 0 ||
    (length as number) < 0
  )
    throw "invalid args `bodyFile` for command `plugin:http|fetch`: expected {path, offset, length} with a path and two byte counts";
  const file = await open(checkedPath(currentFakeHost().folders, path)).catch((e: Error) => {
    throw `failed to open file at path ${String(path)}: ${e.message}`;
  });
  try {
    const bytes = new Uint8Array(length as number);
    const { bytesRead } = await file.read(bytes, 0, bytes.length, offset as number);
    if (bytesRead !== bytes.length)
      throw `bytes ${String(offset)}+${String(length)} lie beyond the end of ${String(path)}`;
    return bytes;
  } finally {
    await file.close();
  }
}

const fetchCommand: CommandHandler = async (args, ctx) => {
  const url = String(args.url);
  if (!scope(url)) throw `url not allowed on the configured scope: ${url}`;
  const body = args.bodyFile ? await fileRange(args.bodyFile) : ctx.body ? new Uint8Array(ctx.body) : undefined;
  const headers = ((args.headers as [string, string][] | undefined) ?? []).filter(
    ([name]) => name.toLowerCase() !== "content-length",
  );
  const controller = new AbortController();
  const rid = nextRid++;
  requests.set(rid, {
    url,
    controller,
    init: {
      method: String(args.method ?? "GET"),
      headers,
      body: body as BodyInit | undefined,
      redirect: args.maxRedirections === 0 ? "manual" : "follow",
      signal: controller.signal,
    },
  });
  return rid;
};

const sendCommand: CommandHandler = async (args) => {
  const request = take(args.rid);
  let response: Response;
  try {
    response = await nodeFetch(request.url, request.init);
  } catch (e) {
    requests.delete(Number(args.rid));
    if (request.controller.signal.aborted) throw "Request cancelled";
    throw String((e as Error & { cause?: Error })?.cause?.message ?? (e as Error)?.message ?? e);
  }
  request.reader = response.body?.getReader();
  return {
    status: response.status,
    statusText: response.statusText,
    url: response.url || request.url,
    headers: Array.from(response.headers.entries()),
    rid: Number(args.rid),
  };
};

const readBodyCommand: CommandHandler = async (args) => {
  const request = take(args.rid);
  if (!request.reader) {
    requests.delete(Number(args.rid));
    return new Uint8Array();
  }
  try {
    const { done, value } = await request.reader.read();
    if (done) {
      requests.delete(Number(args.rid));
      return new Uint8Array();
    }
    // Node's fetch hands out arrays of its own realm; the page's realm is the test's.
    return new Uint8Array(value);
  } catch (e) {
    requests.delete(Number(args.rid));
    if (request.controller.signal.aborted) throw "Request cancelled";
    throw String((e as Error)?.message ?? e);
  }
};

const cancelCommand: CommandHandler = (args) => {
  const request = requests.get(Number(args.rid));
  if (request) {
    requests.delete(Number(args.rid));
    request.controller.abort();
  }
  return null;
};

export const httpCommands: Record<string, CommandHandler> = {
  "plugin:http|fetch": fetchCommand,
  "plugin:http|fetch_send": sendCommand,
  "plugin:http|fetch_read_body": readBodyCommand,
  "plugin:http|fetch_cancel": cancelCommand,
  "plugin:http|fetch_cancel_body": cancelCommand,
};

for (const [name, handler] of Object.entries(httpCommands)) registerCommand(name, handler);
