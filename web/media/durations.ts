// Song lengths: measured from the song file by decoding it with ffmpeg (an audio element is the
// fallback), and stored in whole seconds in the local mirror and on the backend.
import { getDatabase, supabase } from "../core";
import { Command, convertFileSrc } from "../platform";
import { ensureFfmpeg } from "./mp3Export";
import { findSongFile, listSongFiles, type SongFileLookup } from "./songFiles";

export const DURATION_WORKERS = 3;
export const AUDIO_PROBE_TIMEOUT_MS = 5_000;
const RELATIVE_TOLERANCE = 0.05;

const durationBackfillInFlight = new Set<string>();
// Songs whose measured length could not be written locally: measuring them again in this page's
// life would only repeat the failure (and a library that reloads on every fill would never stop).
const localWriteFailed = new Set<string>();

const POSITION = /time=(\d+):(\d+):(\d+(?:\.\d+)?)/g;
const HEADER_LENGTH = /Duration:\s+(\d+):(\d+):(\d+(?:\.\d+)?)/;

const clockSeconds = (m: RegExpMatchArray) => Number(m[1]) * 3600 + Number(m[2]) * 60 + Number(m[3]);
const usable = (s: number) => Number.isFinite(s) && s > 0;

/** The length in seconds from ffmpeg's decode log: the last position reached, else the header's length. */
export function durationFromFfmpegLog(log: string): number | null {
  const positions = Array.from(log.matchAll(POSITION));
  if (positions.length > 0) {
    const reached = clockSeconds(positions[positions.length - 1]);
    if (usable(reached)) return reached;
  }
  const header = HEADER_LENGTH.exec(log);
  if (header) {
    const declared = clockSeconds(header);
    if (usable(declared)) return declared;
  }
  return null;
}

export async function probeDuration(filePath: string): Promise<number | null> {
  try {
    await ensureFfmpeg();
  } catch (e) {
    console.warn("[audio-meta] ensureFfmpeg falhou", e);
    return null;
  }
  try {
    const result = await Command.create("ffmpeg", ["-hide_banner", "-i", filePath, "-vn", "-f", "null", "-"]).execute();
    return durationFromFfmpegLog(`${result.stderr ?? ""}\n${result.stdout ?? ""}`);
  } catch (e) {
    console.warn("[audio-meta] ffmpeg duration falhou", e);
    return null;
  }
}

/** The length an HTML audio element reads from an address, or null on an error or after the time-out. */
export function probeAudioUrl(address: string, timeoutMs = AUDIO_PROBE_TIMEOUT_MS): Promise<number | null> {
  return new Promise((resolve) => {
    const audio = document.createElement("audio");
    audio.preload = "metadata";
    audio.muted = true;
    let done = false;
    const finish = (value: number | null) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      audio.removeAttribute("src");
      audio.load();
      resolve(value);
    };
    const timer = setTimeout(() => finish(null), timeoutMs);
    audio.addEventListener("loadedmetadata", () => finish(usable(audio.duration) ? audio.duration : null), {
      once: true,
    });
    audio.addEventListener("error", () => finish(null), { once: true });
    audio.src = address;
  });
}

export function probeDurationWithAudioElement(
  filePath: string,
  timeoutMs = AUDIO_PROBE_TIMEOUT_MS,
): Promise<number | null> {
  return probeAudioUrl(convertFileSrc(filePath), timeoutMs);
}

export async function probeBlobDuration(blob: Blob, timeoutMs = AUDIO_PROBE_TIMEOUT_MS): Promise<number | null> {
  const address = URL.createObjectURL(blob);
  try {
    return await probeAudioUrl(address, timeoutMs);
  } finally {
    URL.revokeObjectURL(address);
  }
}

async function measure(filePath: string): Promise<number | null> {
  return (await probeDuration(filePath)) ?? (await probeDurationWithAudioElement(filePath));
}

/** Sends a length to the backend without waiting; a failure is only logged. */
function writeBackend(songId: string, seconds: number, warning: string): void {
  Promise.resolve(supabase.from("songs").update({ duration_seconds: seconds }).eq("id", songId)).then(
    ({ error }) => {
      if (error) console.warn(warning, error.message);
    },
    (e: unknown) => console.warn(warning, e instanceof Error ? e.message : e),
  );
}

/** Measures one song's file and stores its length; answers the measured seconds (not rounded), or null. */
export function backfillSongDuration(songId: string): Promise<number | null> {
  return backfillWith(songId, findSongFile);
}

async function backfillWith(songId: string, findFile: SongFileLookup): Promise<number | null> {
  if (durationBackfillInFlight.has(songId) || localWriteFailed.has(songId)) return null;
  durationBackfillInFlight.add(songId);
  try {
    const path = await findFile(songId);
    if (!path) return null;
    const seconds = await measure(path);
    if (seconds === null) return null;
    const rounded = Math.round(seconds);
    try {
      const db = await getDatabase();
      await db.execute("UPDATE songs SET duration_seconds = ? WHERE id = ?", [rounded, songId]);
    } catch (e) {
      console.warn("[audio-meta] local SQLite update failed", e);
      localWriteFailed.add(songId);
    }
    writeBackend(songId, rounded, "[audio-meta] supabase backfill failed");
    return seconds;
  } finally {
    durationBackfillInFlight.delete(songId);
  }
}

/** Runs the work of a list with at most DURATION_WORKERS items in progress at once. */
async function withWorkers<T>(items: T[], work: (item: T) => Promise<void>): Promise<void> {
  const queue = [...items];
  const worker = async () => {
    for (let item = queue.shift(); item !== undefined; item = queue.shift()) await work(item);
  };
  await Promise.all(Array.from({ length: Math.min(DURATION_WORKERS, items.length) }, worker));
}

/** Measures every song of the organisation whose length is NULL. */
export async function backfillMissingDurations(orgId: string): Promise<{ filled: number; total: number }> {
  const db = await getDatabase();
  const rows = await db.select<{ id: string }[]>("SELECT id FROM songs WHERE org_id = ? AND duration_seconds IS NULL", [
    orgId,
  ]);
  // One listing of the audio folder serves the whole pass.
  const findFile = await listSongFiles();
  let filled = 0;
  await withWorkers(
    rows.map((r) => r.id),
    async (id) => {
      if ((await backfillWith(id, findFile)) !== null) filled++;
    },
  );
  return { filled, total: rows.length };
}

/** Measures every downloaded song of the organisation and corrects lengths that are missing or off by more than 5 %. */
export async function reconcileDurations(orgId: string): Promise<{ updated: number; total: number }> {
  const db = await getDatabase();
  const rows = await db.select<{ id: string; duration_seconds: number | null }[]>(
    "SELECT id, duration_seconds FROM songs WHERE org_id = ?",
    [orgId],
  );
  const findFile = await listSongFiles();
  let updated = 0;
  await withWorkers(rows, async (row) => {
    const path = await findFile(row.id);
    if (!path) return;
    const seconds = await measure(path);
    if (seconds === null) return;
    const measured = Math.round(seconds);
    const stored = row.duration_seconds ?? 0;
    const off = stored === 0 || Math.abs(measured - stored) / Math.max(measured, stored) > RELATIVE_TOLERANCE;
    if (!off) return;
    try {
      await db.execute("UPDATE songs SET duration_seconds = ? WHERE id = ?", [measured, row.id]);
    } catch (e) {
      console.warn("[audio-meta] reconcile SQLite update failed", e);
      return;
    }
    writeBackend(row.id, measured, "[audio-meta] reconcile supabase update failed");
    updated++;
  });
  return { updated, total: rows.length };
}
