// Every request and upgrade runs inside one guard: whatever a single request
// sends or breaks ends as an answer to that request, never as a stopped gateway.
import type { IncomingMessage, ServerResponse } from "node:http";
import type { Duplex } from "node:stream";
import { HttpError, sendJson } from "./http.js";

export type Handler = (req: IncomingMessage, res: ServerResponse, signal: AbortSignal) => Promise<void> | void;

/** The request's address; one that does not parse (an absolute form with a bad port, say) is a 400. */
export function requestUrl(req: IncomingMessage, base: string): URL {
  try {
    return new URL(req.url ?? "/", base);
  } catch {
    throw new HttpError(400, { message: "Malformed request address" });
  }
}

/** The HTTP answer for an error that escaped a service's own handling. */
export function answerFor(err: unknown): HttpError {
  if (err instanceof HttpError) return err;
  if (err instanceof URIError)
    return new HttpError(400, { message: "Malformed percent escape in the request address" });
  console.error("[gateway] request failed:", err);
  return new HttpError(500, { message: "Internal error" });
}

/**
 * Runs `handler`, answering any error it throws. The signal aborts when the
 * client goes away before its answer is complete, so work on its behalf can stop.
 */
export async function guardRequest(req: IncomingMessage, res: ServerResponse, handler: Handler): Promise<void> {
  const gone = new AbortController();
  res.on("close", () => {
    if (!res.writableFinished) gone.abort();
  });
  try {
    await handler(req, res, gone.signal);
  } catch (err) {
    const e = answerFor(err);
    if (!res.headersSent) sendJson(res, e.status, e.body);
    else res.destroy();
  }
}

/** Runs the upgrade handling of `socket`; an error is answered on the socket itself. */
export function guardUpgrade(socket: Duplex, handle: () => void): void {
  // The HTTP server stops listening for errors on an upgraded socket; without a listener one would end the process.
  socket.on("error", () => socket.destroy());
  try {
    handle();
  } catch (err) {
    const e = answerFor(err);
    const reason = e.status === 400 ? "Bad Request" : "Internal Server Error";
    if (socket.writable)
      socket.end(
        `HTTP/1.1 ${e.status} ${reason}\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n${JSON.stringify(e.body)}`,
      );
    else socket.destroy();
  }
}
