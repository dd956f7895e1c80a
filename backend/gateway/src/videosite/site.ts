// A stand-in for the video site's pages that the front end reads directly: oEmbed answers,
// results pages (fixtures with usable and unusable items) and an audio stream served in
// ranges, as the fake yt-dlp's "--get-url" points at it. Reached under /videosite/ when a
// build sets the video site's base address to this gateway.
import { execFile } from "node:child_process";
import { createReadStream } from "node:fs";
import { mkdtemp, readFile, stat } from "node:fs/promises";
import type { IncomingMessage, ServerResponse } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { sendJson } from "../http.js";

const here = new URL(".", import.meta.url).pathname;
const VIDEO_ID = /^[A-Za-z0-9_-]{11}$/;

/** oEmbed answers by video id; any other well-formed id gets a generic title. */
const OEMBED: Record<string, { status: number; body: unknown }> = {
  GrandeSenh1: {
    status: 200,
    body: { title: "Grande é o Senhor (ao vivo)", author_name: "Ministério Fonte", type: "video" },
  },
  SemCanal001: { status: 200, body: { title: "Hino sem canal", type: "video" } },
  SemTitulo01: { status: 200, body: { author_name: "Canal", type: "video" } },
  Privado0001: { status: 401, body: "Unauthorized" },
  NaoExiste01: { status: 404, body: "Not Found" },
};

/** Results pages by search text; every other text gets the full fixture. */
const RESULTS: Record<string, string> = {
  "sem videos": "results-no-videos.html",
  "sem dados": "results-no-data.html",
  quebrado: "results-unclosed.html",
};

async function oembed(res: ServerResponse, url: URL): Promise<void> {
  let id: string | null;
  try {
    id = new URL(url.searchParams.get("url") ?? "").searchParams.get("v");
  } catch {
    id = null;
  }
  if (!id || !VIDEO_ID.test(id)) return sendJson(res, 400, "Bad Request");
  if (id === "NaoJson0001") {
    res.writeHead(200, { "Content-Type": "text/html" });
    return void res.end("<html>not json</html>");
  }
  const answer = OEMBED[id] ?? {
    status: 200,
    body: { title: `Vídeo ${id}`, author_name: "Canal de teste", type: "video" },
  };
  sendJson(res, answer.status, answer.body);
}

async function results(res: ServerResponse, url: URL): Promise<void> {
  const text = url.searchParams.get("search_query") ?? "";
  if (text === "erro") return sendJson(res, 500, "Internal Server Error");
  const page = await readFile(join(here, RESULTS[text] ?? "results.html"), "utf8");
  res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
  res.end(page);
}

// The stream: 20 s of AAC in fragmented MP4, made once per gateway process with Debian's ffmpeg.
let streamFile: Promise<string> | null = null;
function fragmentedStream(): Promise<string> {
  streamFile ??= (async () => {
    const file = join(await mkdtemp(join(tmpdir(), "hym-videosite-")), "stream.m4a");
    await promisify(execFile)("ffmpeg", [
      "-v",
      "error",
      "-f",
      "lavfi",
      "-i",
      "sine=frequency=330:duration=20",
      "-c:a",
      "aac",
      "-b:a",
      "64k",
      "-movflags",
      "frag_keyframe+empty_moov+default_base_moof",
      "-frag_duration",
      "1000000",
      "-y",
      file,
    ]);
    return file;
  })();
  streamFile.catch(() => (streamFile = null));
  return streamFile;
}

async function media(req: IncomingMessage, res: ServerResponse, name: string): Promise<void> {
  if (!/^[A-Za-z0-9_-]{11}\.m4a$/.test(name)) return sendJson(res, 404, "Not Found");
  const file = await fragmentedStream();
  const size = (await stat(file)).size;
  const headers: Record<string, string> = { "Content-Type": "audio/mp4", "Accept-Ranges": "bytes" };
  const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range ?? "");
  let start = 0;
  let end = size - 1;
  let status = 200;
  if (req.headers.range !== undefined) {
    if (!range || (range[1] === "" && range[2] === "")) {
      res.writeHead(416, { "Content-Range": `bytes */${size}` });
      return void res.end();
    }
    if (range[1] === "") start = Math.max(0, size - Number(range[2]));
    else {
      start = Number(range[1]);
      if (range[2] !== "") end = Math.min(size - 1, Number(range[2]));
    }
    if (start >= size || start > end) {
      res.writeHead(416, { "Content-Range": `bytes */${size}` });
      return void res.end();
    }
    status = 206;
    headers["Content-Range"] = `bytes ${start}-${end}/${size}`;
  }
  headers["Content-Length"] = String(end - start + 1);
  res.writeHead(status, headers);
  if (req.method === "HEAD") return void res.end();
  createReadStream(file, { start, end }).pipe(res);
}

export async function handleVideoSite(
  req: IncomingMessage,
  res: ServerResponse,
  url: URL,
  rest: string,
): Promise<void> {
  if (req.method !== "GET" && req.method !== "HEAD") return sendJson(res, 405, "Method Not Allowed");
  if (rest === "/oembed") return oembed(res, url);
  if (rest === "/results") return results(res, url);
  if (rest.startsWith("/media/")) return media(req, res, rest.slice("/media/".length));
  sendJson(res, 404, "Not Found");
}
