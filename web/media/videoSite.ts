// The video site's addresses and the check of a pasted or stored video link.
import { optionalSetting } from "../core";

const MAIN_HOST = "www.youtube.com";
const BARE_MAIN_HOST = "youtube.com";
const THUMBNAIL_HOST = "i.ytimg.com";
const MOBILE_HOST = "m.youtube.com";
const MUSIC_HOST = "music.youtube.com";
const SHORT_LINK_HOST = "youtu.be";

const ACCEPTED_HOSTS = new Set([MAIN_HOST, BARE_MAIN_HOST, SHORT_LINK_HOST, MOBILE_HOST, MUSIC_HOST]);

/**
 * Where the two direct requests (oEmbed, results page) go: the site's main host, unless the
 * build sets VITE_VIDEO_SITE_BASE (the tests point it at the backend stand-in).
 */
export const VIDEO_SITE_BASE = (optionalSetting("VITE_VIDEO_SITE_BASE") ?? `https://${MAIN_HOST}`).replace(/\/+$/, "");

export const VIDEOS_ONLY_FILTER = "EgIQAQ%3D%3D";

export const watchUrl = (id: string) => `https://${MAIN_HOST}/watch?v=${id}`;
export const previewWatchUrl = (id: string) => `https://${BARE_MAIN_HOST}/watch?v=${id}`;
export const thumbnailUrl = (id: string) => `https://${THUMBNAIL_HOST}/vi/${id}/mqdefault.jpg`;
export const oembedRequestUrl = (id: string) => `${VIDEO_SITE_BASE}/oembed?url=${watchUrl(id)}&format=json`;
export const resultsRequestUrl = (text: string) =>
  `${VIDEO_SITE_BASE}/results?search_query=${encodeURIComponent(text)}&sp=${VIDEOS_ONLY_FILTER}`;

const VIDEO_ID = /^[A-Za-z0-9_-]{11}$/;
const PATH_ID = /\/(?:shorts|embed|v)\/([A-Za-z0-9_-]{11})/;

export interface VideoLink {
  id: string;
  /** The trimmed input, with "https://" in front when it had no http or https scheme. */
  normalizedUrl: string;
}

/** A link the check refuses: trying it again can never work. */
export class VideoLinkError extends Error {}

/** Checks a video link and takes its video id; throws a VideoLinkError with the message the user sees. */
export function parseVideoLink(input: string): VideoLink {
  const trimmed = input.trim();
  const normalizedUrl = /^https?:\/\//i.test(trimmed) ? trimmed : `https://${trimmed}`;
  let url: URL;
  try {
    url = new URL(normalizedUrl);
  } catch {
    throw new VideoLinkError("URL inválida. Cole o link completo do YouTube.");
  }
  const host = url.hostname.toLowerCase();
  if (!ACCEPTED_HOSTS.has(host)) throw new VideoLinkError("URL inválida: apenas links do YouTube são aceitos");

  let id: string | null;
  if (url.searchParams.has("v")) id = url.searchParams.get("v");
  else if (host === SHORT_LINK_HOST) id = url.pathname.replace(/^\//, "");
  else id = PATH_ID.exec(url.pathname)?.[1] ?? null;

  if (id === null || !VIDEO_ID.test(id)) {
    throw new VideoLinkError("Não foi possível identificar o vídeo. Verifique se o link é válido e tente novamente.");
  }
  return { id, normalizedUrl };
}
