// What a video is before it enters the library: a pasted link's title and channel, a search's
// first five videos, and the direct address of a video's audio for the pre-listening. The
// video site is asked directly first (5 s for the answer's head); yt-dlp is the fallback.
import { reportError } from "../core";
import { type Child, Command, fetch } from "../platform";
import { ensureYtDlp } from "./songFiles";
import {
  oembedRequestUrl,
  parseVideoLink,
  previewWatchUrl,
  resultsRequestUrl,
  thumbnailUrl,
  watchUrl,
} from "./videoSite";

export interface YoutubeMetadata {
  title: string;
  artist: string;
  thumbnail_url: string;
  duration_seconds: number;
  normalizedUrl: string;
}

export interface YoutubeSearchResult {
  id: string;
  title: string;
  channel: string;
  duration: number;
  webpage_url: string;
}

export const OEMBED_TIMEOUT_MS = 5_000;
export const SCRAPE_TIMEOUT_MS = 5_000;
export const YTDLP_SEARCH_TIMEOUT_MS = 15_000;
export const SCRAPE_USER_AGENT =
  "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Safari/537.36";
const MAX_RESULTS = 5;
const STDERR_TAIL = 500;
const PREVIEW_FAILED = "Não foi possível carregar a pré-escuta.";

/** A GET whose answer's head must arrive within the limit; reading the body afterwards has none. */
async function fetchWithHeadLimit(url: string, limitMs: number, headers?: Record<string, string>): Promise<Response> {
  const controller = new AbortController();
  let answered = false;
  const timer = setTimeout(() => {
    if (!answered) controller.abort();
  }, limitMs);
  try {
    const response = await fetch(url, { method: "GET", signal: controller.signal, ...(headers ? { headers } : {}) });
    answered = true;
    return response;
  } finally {
    clearTimeout(timer);
  }
}

/** The decimal integer at the start of a text (leading spaces skipped), or NaN. */
function leadingInteger(text: string): number {
  const match = /^\s*(\d+)/.exec(text);
  return match ? parseInt(match[1], 10) : NaN;
}

export async function fetchYoutubeMetadata(input: string): Promise<YoutubeMetadata> {
  const { id, normalizedUrl } = parseVideoLink(input);
  try {
    return await fetchOembedMetadata(id, normalizedUrl);
  } catch (e) {
    console.warn("[fetchYoutubeMetadata] oEmbed falhou, fallback pra yt-dlp:", e);
    return fetchMetadataWithYtDlp(id, normalizedUrl);
  }
}

export async function fetchOembedMetadata(id: string, address: string): Promise<YoutubeMetadata> {
  const response = await fetchWithHeadLimit(oembedRequestUrl(id), OEMBED_TIMEOUT_MS);
  if (!response.ok) throw new Error(`oEmbed HTTP ${response.status}`);
  const body = (await response.json()) as { title?: unknown; author_name?: unknown } | null;
  if (typeof body?.title !== "string" || body.title === "") throw new Error("oEmbed payload sem title");
  return {
    title: body.title,
    artist: body.author_name == null ? "" : String(body.author_name),
    thumbnail_url: thumbnailUrl(id),
    duration_seconds: 0,
    normalizedUrl: address,
  };
}

export async function fetchMetadataWithYtDlp(id: string, address: string): Promise<YoutubeMetadata> {
  await ensureYtDlp();
  const result = await Command.create("yt-dlp", [
    "--no-playlist",
    "--no-download",
    "--print",
    "%(title)s|||%(uploader)s|||%(duration)s",
    address,
  ]).execute();
  if (result.code !== 0) {
    reportError(new Error(`yt-dlp metadata failed: ${(result.stderr ?? "").slice(-STDERR_TAIL)}`), {
      feature: "yt-dlp",
      step: "metadata-failed",
    });
    throw new Error("Não foi possível buscar as informações do vídeo. Tente novamente.");
  }
  const [title = id, artist = "", durationText = "0"] = (result.stdout ?? "").trim().split("|||");
  const duration = leadingInteger(durationText);
  return {
    title: title || id,
    artist,
    thumbnail_url: thumbnailUrl(id),
    duration_seconds: Number.isNaN(duration) ? 0 : duration,
    normalizedUrl: address,
  };
}

export async function searchYoutube(text: string): Promise<YoutubeSearchResult[]> {
  if (text.trim() === "") return [];
  try {
    const results = await scrapeSearchResults(text);
    if (results.length === 0) throw new Error("Scrape retornou 0 resultados");
    return results;
  } catch (e) {
    console.warn("[searchYoutube] Scrape falhou, fallback pra yt-dlp:", e);
    return searchWithYtDlp(text);
  }
}

type Json = Record<string, unknown> | null | undefined;
const field = (value: unknown, key: string): unknown =>
  value !== null && typeof value === "object" ? (value as Record<string, unknown>)[key] : undefined;

/** The text of the first run of a text object, when it has runs. */
function firstRunText(value: unknown): string | undefined {
  const runs = field(value, "runs");
  if (runs == null) return undefined;
  const text = field(Array.isArray(runs) ? runs[0] : undefined, "text");
  return text == null ? undefined : String(text);
}

export async function scrapeSearchResults(text: string): Promise<YoutubeSearchResult[]> {
  const response = await fetchWithHeadLimit(resultsRequestUrl(text), SCRAPE_TIMEOUT_MS, {
    "User-Agent": SCRAPE_USER_AGENT,
    "Accept-Language": "pt-BR,pt;q=0.9,en;q=0.8",
  });
  if (!response.ok) throw new Error(`Scrape HTTP ${response.status}`);
  return parseResultsPage(await response.text());
}

/** The videos of a results page: the first section's items with a title and a length, at most five. */
export function parseResultsPage(page: string): YoutubeSearchResult[] {
  const data = extractInitialData(page);
  if (data === null) throw new Error("ytInitialData não encontrado no HTML");
  const root = JSON.parse(data) as Json;
  const path = ["contents", "twoColumnSearchResultsRenderer", "primaryContents", "sectionListRenderer", "contents"];
  let node: unknown = root;
  for (const key of path) node = field(node, key);
  const items = field(field(Array.isArray(node) ? node[0] : undefined, "itemSectionRenderer"), "contents");

  const results: YoutubeSearchResult[] = [];
  for (const item of Array.isArray(items) ? items : []) {
    const video = field(item, "videoRenderer");
    const videoId = field(video, "videoId");
    const title = field(video, "title");
    if (video == null || videoId == null || videoId === "" || title == null) continue;
    const titleText =
      firstRunText(title) ?? (field(title, "simpleText") == null ? "" : String(field(title, "simpleText")));
    const channel = firstRunText(field(video, "ownerText")) ?? firstRunText(field(video, "longBylineText")) ?? "";
    const lengthText = field(field(video, "lengthText"), "simpleText");
    const duration = parseClockDuration(lengthText == null ? undefined : String(lengthText));
    if (titleText === "" || !(duration > 0)) continue;
    const id = String(videoId);
    results.push({ id, title: titleText, channel, duration, webpage_url: watchUrl(id) });
    if (results.length === MAX_RESULTS) break;
  }
  return results;
}

const INITIAL_DATA_MARK = "var ytInitialData = ";

/** Cuts the embedded data object out of a results page by walking its braces, or null. */
export function extractInitialData(page: string): string | null {
  const at = page.indexOf(INITIAL_DATA_MARK);
  if (at < 0) return null;
  const start = at + INITIAL_DATA_MARK.length;
  if (page[start] !== "{") return null;
  let depth = 0;
  let inString = false;
  let escaped = false;
  for (let i = start; i < page.length; i++) {
    const c = page[i];
    if (escaped) {
      escaped = false;
      continue;
    }
    if (c === "\\") {
      escaped = true;
      continue;
    }
    if (c === '"') {
      inString = !inString;
      continue;
    }
    if (inString) continue;
    if (c === "{") depth++;
    else if (c === "}" && --depth === 0) return page.slice(start, i + 1);
  }
  return null;
}

/** "m:ss" or "h:mm:ss" in seconds; anything else 0. */
export function parseClockDuration(text: string | undefined): number {
  if (!text) return 0;
  const parts = text.split(":").map(leadingInteger);
  if (parts.some(Number.isNaN)) return 0;
  if (parts.length === 2) return parts[0] * 60 + parts[1];
  if (parts.length === 3) return parts[0] * 3600 + parts[1] * 60 + parts[2];
  return 0;
}

interface YtDlpSearchEntry {
  id?: unknown;
  title?: unknown;
  ie_key?: unknown;
  duration?: unknown;
  uploader?: unknown;
  channel?: unknown;
  channel_id?: unknown;
  url?: unknown;
  webpage_url?: unknown;
}

const present = (value: unknown) => value !== null && value !== undefined;

export async function searchWithYtDlp(text: string): Promise<YoutubeSearchResult[]> {
  await ensureYtDlp();
  const command = Command.create("yt-dlp", [
    "--flat-playlist",
    "--dump-json",
    "--socket-timeout",
    "10",
    `ytsearch5:${text}`,
  ]);
  const output = await new Promise<string>((resolve, reject) => {
    let stdout = "";
    let stderr = "";
    let child: Child | null = null;
    let ended = false;
    let timedOut = false;
    const end = (finish: () => void) => {
      if (ended) return;
      ended = true;
      clearTimeout(timer);
      finish();
    };
    const timer = setTimeout(
      () =>
        end(() => {
          timedOut = true;
          child?.kill().catch(() => {});
          reject(new Error("timeout"));
        }),
      YTDLP_SEARCH_TIMEOUT_MS,
    );
    command.stdout.on("data", (line) => void (stdout += `${line}\n`));
    command.stderr.on("data", (line) => void (stderr += `${line}\n`));
    command.on("close", ({ code }) =>
      end(() => {
        if (code === 0) return resolve(stdout);
        reportError(stderr, { feature: "yt-dlp", step: "search-failed" });
        reject(new Error("yt-dlp failed"));
      }),
    );
    command.on("error", (e) => end(() => reject(e)));
    command.spawn().then(
      (c) => {
        child = c;
        // A search that timed out before the spawn answered still ends its process.
        if (timedOut) c.kill().catch(() => {});
      },
      (e: unknown) => end(() => reject(e)),
    );
  });

  const results: YoutubeSearchResult[] = [];
  for (const line of output.split("\n")) {
    if (line === "") continue;
    let entry: YtDlpSearchEntry;
    try {
      entry = JSON.parse(line) as YtDlpSearchEntry;
    } catch {
      continue;
    }
    if (entry === null || typeof entry !== "object") continue;
    const { id, title, duration } = entry;
    if (!present(id) || id === "" || !present(title) || title === "" || entry.ie_key !== "Youtube") continue;
    if (!present(duration) || duration === 0 || duration === "" || Number(duration) <= 0) continue;
    const seconds = Math.floor(Number(duration));
    const channel = [entry.uploader, entry.channel, entry.channel_id].find(present);
    const page = [entry.url, entry.webpage_url].find(present);
    results.push({
      id: String(id),
      title: String(title),
      channel: channel === undefined ? "" : String(channel),
      duration: Number.isNaN(seconds) ? 0 : seconds,
      webpage_url: page === undefined ? watchUrl(String(id)) : String(page),
    });
  }
  return results;
}

export async function getPreviewUrl(id: string): Promise<string> {
  await ensureYtDlp();
  const result = await Command.create("yt-dlp", [
    "-f",
    "140/bestaudio[ext=m4a]/bestaudio[acodec=aac]/bestaudio",
    "--get-url",
    previewWatchUrl(id),
  ]).execute();
  if (result.code !== 0) {
    reportError(new Error(`yt-dlp preview-url failed: ${(result.stderr ?? "").slice(-STDERR_TAIL)}`), {
      feature: "yt-dlp",
      step: "preview-url-failed",
    });
    throw new Error(PREVIEW_FAILED);
  }
  const first = (result.stdout ?? "").trim().split("\n")[0].trim();
  if (!first) {
    reportError(new Error("yt-dlp preview-url returned empty"), { feature: "yt-dlp", step: "preview-url-empty" });
    throw new Error(PREVIEW_FAILED);
  }
  return first;
}
