// Public storage objects (the update feed and its files), read from a folder
// per bucket. Anything that could leave that folder is refused.
import { createReadStream } from "node:fs";
import { stat } from "node:fs/promises";
import type { IncomingMessage, ServerResponse } from "node:http";
import { extname, join, resolve, sep } from "node:path";
import { sendJson } from "../http.js";

const TYPES: Record<string, string> = {
  ".json": "application/json",
  ".txt": "text/plain; charset=utf-8",
  ".sig": "text/plain; charset=utf-8",
  ".html": "text/html; charset=utf-8",
  ".gz": "application/gzip",
  ".zip": "application/zip",
};

const SEGMENT = /^[A-Za-z0-9._+@=-][A-Za-z0-9 ._+@=-]*$/;

/** The file of `bucket/path` below `root`, or undefined when the name is not acceptable. */
export function objectPath(root: string, bucket: string, objectName: string): string | undefined {
  const segments = [bucket, ...objectName.split("/")];
  if (segments.some((s) => s === "." || s === ".." || !SEGMENT.test(s))) return undefined;
  const base = resolve(root);
  const full = resolve(join(base, ...segments));
  return full.startsWith(base + sep) ? full : undefined;
}

function notFound(res: ServerResponse): void {
  sendJson(res, 404, { statusCode: "404", error: "not_found", message: "Object not found" });
}

export async function servePublicObject(
  req: IncomingMessage,
  res: ServerResponse,
  root: string,
  rest: string,
): Promise<void> {
  if (req.method !== "GET" && req.method !== "HEAD") {
    return sendJson(res, 405, {
      statusCode: "405",
      error: "method_not_allowed",
      message: "Only GET and HEAD are supported",
    });
  }
  let decoded: string;
  try {
    decoded = decodeURIComponent(rest);
  } catch {
    return notFound(res);
  }
  const slash = decoded.indexOf("/");
  const file = slash > 0 ? objectPath(root, decoded.slice(0, slash), decoded.slice(slash + 1)) : undefined;
  if (!file) return notFound(res);
  const info = await stat(file).catch(() => undefined);
  if (!info?.isFile()) return notFound(res);
  res.writeHead(200, {
    "Content-Type": TYPES[extname(file).toLowerCase()] ?? "application/octet-stream",
    "Content-Length": String(info.size),
    "Cache-Control": "no-cache",
  });
  if (req.method === "HEAD") return void res.end();
  createReadStream(file).pipe(res);
}
