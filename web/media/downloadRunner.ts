// One yt-dlp run for one song: the song's audio into its file in the audio folder, with a
// progress fraction that moves even while yt-dlp says nothing, a three-minute limit and cancel.
import { reportError } from "../core";
import { type Child, Command, join, mkdir } from "../platform";
import { DOWNLOAD_CANCELED, cleanupOutput, ensureYtDlp, findSongFile, getAudioDir } from "./songFiles";
import { parseVideoLink } from "./videoSite";

export interface DownloadHandle {
  promise: Promise<string>;
  cancel: () => void;
}

export const PROGRESS_TICK_MS = 150;
export const DOWNLOAD_TIME_LIMIT_MS = 180_000;
const CURVE_HEIGHT = 0.5;
const CURVE_TIME_CONSTANT_S = 2.5;
const RUNNING_CEILING = 0.99;
const LOG_TAIL = 500;
const PERCENT = /(\d{1,4}\.?\d{0,4})%/;

const FAILED = "Falha ao baixar o áudio. Tente novamente.";
const TIMED_OUT = "O download demorou demais. Verifique sua conexão e tente novamente.";
const cannotStart = (why: string) => `Não foi possível iniciar o download: ${why}`;

// The newest run of each song. A run cleans up the song's files only while it is the newest,
// so the late end of a cancelled or timed-out run never removes what a newer run is writing.
let runCounter = 0;
const newestRun = new Map<string, number>();

async function prepare(songId: string, youtubeUrl: string): Promise<string[]> {
  // The stored address passes the same check as a pasted link before it reaches yt-dlp.
  const { normalizedUrl } = parseVideoLink(youtubeUrl);
  const dir = await getAudioDir();
  await mkdir(dir, { recursive: true });
  const template = await join(dir, `${songId}.%(ext)s`);
  await ensureYtDlp();
  return [
    "--no-playlist",
    "-f",
    "bestaudio[ext=m4a]/bestaudio",
    "--newline",
    "--socket-timeout",
    "10",
    "-o",
    template,
    "--",
    normalizedUrl,
  ];
}

export function startDownload(
  songId: string,
  youtubeUrl: string,
  onProgress: (fraction: number) => void,
): DownloadHandle {
  const run = ++runCounter;
  newestRun.set(songId, run);
  const cleanup = () => (newestRun.get(songId) === run ? cleanupOutput(songId) : Promise.resolve());

  let cancelled = false;
  let kill: (() => void) | null = null;
  let settled = false;
  let log = "";
  let highestParsed = 0;
  let highestReported = 0;
  let startTime = 0;
  let tick: ReturnType<typeof setInterval> | undefined;
  let limit: ReturnType<typeof setTimeout> | undefined;

  /** Takes the one settlement; false when the run has already settled. */
  const claim = (): boolean => {
    if (settled) return false;
    settled = true;
    clearInterval(tick);
    clearTimeout(limit);
    return true;
  };

  const update = (parsed?: number) => {
    if (parsed !== undefined && parsed > highestParsed) highestParsed = parsed;
    const t = (Date.now() - startTime) / 1000;
    const synthetic = CURVE_HEIGHT * (1 - Math.exp(-t / CURVE_TIME_CONSTANT_S));
    const candidate = Math.min(RUNNING_CEILING, Math.max(highestParsed, synthetic));
    if (candidate > highestReported) highestReported = candidate;
    onProgress(highestReported);
  };

  const promise = new Promise<string>((resolve, reject) => {
    const fail = (message: string) => reject(new Error(message));

    const onClose = async ({ code }: { code: number | null }) => {
      if (cancelled) {
        const mine = claim();
        await cleanup();
        if (mine) reject(new Error(DOWNLOAD_CANCELED));
        return;
      }
      if (code !== 0) {
        reportError(new Error(`yt-dlp saiu com código ${code}: ${log.slice(-LOG_TAIL)}`), {
          feature: "yt-dlp",
          step: "download-nonzero-exit",
          extras: { code },
        });
        const mine = claim();
        await cleanup();
        if (mine) fail(FAILED);
        return;
      }
      if (!claim()) return;
      onProgress(1);
      const path = await findSongFile(songId);
      if (path) return resolve(path);
      reportError(new Error("Arquivo final não encontrado após download yt-dlp"), {
        feature: "yt-dlp",
        step: "download-missing-file",
      });
      fail(FAILED);
    };

    const onError = (text: string) => {
      if (cancelled) {
        void cleanup();
        if (claim()) reject(new Error(DOWNLOAD_CANCELED));
        return;
      }
      reportError(text, { feature: "yt-dlp", step: "spawn-process" });
      if (claim()) fail(cannotStart(text));
    };

    const onTimeLimit = async () => {
      if (!claim()) return;
      kill?.();
      await cleanup();
      fail(TIMED_OUT);
    };

    void (async () => {
      let args: string[];
      try {
        args = await prepare(songId, youtubeUrl);
      } catch (e) {
        settled = true;
        reject(e);
        return;
      }
      const command = Command.create("yt-dlp", args);
      startTime = Date.now();
      tick = setInterval(() => update(), PROGRESS_TICK_MS);
      limit = setTimeout(() => void onTimeLimit(), DOWNLOAD_TIME_LIMIT_MS);

      command.stdout.on("data", (line) => {
        log += `${line}\n`;
        const match = PERCENT.exec(line);
        if (match) update(parseFloat(match[1]) / 100);
      });
      command.stderr.on("data", (line) => {
        log += `${line}\n`;
      });
      command.on("close", (payload) => void onClose(payload));
      command.on("error", onError);

      let child: Child;
      try {
        child = await command.spawn();
      } catch (e) {
        reportError(e, { feature: "yt-dlp", step: "spawn-rejected" });
        if (claim()) fail(cannotStart(String(e)));
        return;
      }
      kill = () => void child.kill().catch(() => {});
      if (cancelled) kill();
    })();
  });

  const cancel = () => {
    cancelled = true;
    kill?.();
  };
  return { promise, cancel };
}

export function downloadSong(
  songId: string,
  youtubeUrl: string,
  onProgress: (fraction: number) => void,
): Promise<string> {
  return startDownload(songId, youtubeUrl, onProgress).promise;
}
