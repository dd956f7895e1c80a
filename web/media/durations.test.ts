import { execFileSync } from "node:child_process";
import { mkdirSync, symlinkSync } from "node:fs";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const backendUpdates: { id: string; values: Record<string, unknown> }[] = [];
let backendError: { message: string } | null = null;
vi.mock("../core", async (original) => ({
  ...(await original<typeof import("../core")>()),
  supabase: {
    from: (table: string) => ({
      update: (values: Record<string, unknown>) => ({
        eq: async (_column: string, id: string) => {
          if (table === "songs") backendUpdates.push({ id, values });
          return { error: backendError };
        },
      }),
    }),
  },
}));

import { getDatabase } from "../core";
import { resetDatabaseForTests } from "../core/database";
import { installFakeHost } from "../test/fake-host";
import "../test/fake-host/shell";
import {
  backfillMissingDurations,
  backfillSongDuration,
  durationFromFfmpegLog,
  probeAudioUrl,
  probeBlobDuration,
  probeDuration,
  reconcileDurations,
} from "./durations";
import { forgetFfmpegInstall } from "./mp3Export";
import { AUDIO_DIR, installFakeMediaHost, type FakeMediaHost } from "./testing/fakeMediaHost";

const ORG = "org-1";
let media: FakeMediaHost;
let lengths: Record<string, number | null>;

/** ffmpeg's decode log of a file of that many seconds; null gives a log without any length. */
function decodeLog(seconds: number | null): string {
  if (seconds === null) return "Input #0, wav, from 'x':\n  Duration: N/A, bitrate: N/A\nsize=N/A time=N/A bitrate=N/A";
  const clock = `00:${String(Math.floor(seconds / 60)).padStart(2, "0")}:${(seconds % 60).toFixed(2).padStart(5, "0")}`;
  return `Input #0, mov,mp4,m4a, from 'x':\n  Duration: ${clock}, start: 0.000000\nsize=N/A time=${clock} bitrate=N/A speed= 412x`;
}

async function seed(songs: Record<string, number | null>) {
  const db = await getDatabase();
  for (const [id, duration] of Object.entries(songs)) {
    await db.execute(
      "INSERT INTO songs (id, org_id, youtube_url, title, artist, duration_seconds, created_at, updated_at) VALUES (?, ?, 'u', ?, 'a', ?, 't', 't')",
      [id, ORG, id, duration],
    );
  }
}
async function stored(id: string) {
  const [row] = await (
    await getDatabase()
  ).select<{ duration_seconds: number | null }[]>("SELECT duration_seconds FROM songs WHERE id = ?", [id]);
  return row?.duration_seconds;
}

beforeEach(() => {
  forgetFfmpegInstall();
  resetDatabaseForTests();
  media = installFakeMediaHost();
  lengths = {};
  media.onExecute = (_program, args) => ({
    code: 0,
    stderr: decodeLog(lengths[path.basename(args[2]).split(".")[0]] ?? null),
  });
  backendUpdates.length = 0;
  backendError = null;
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("reading ffmpeg's log", () => {
  it.each([
    [
      "the last of several positions",
      "Duration: 00:03:00.00\ntime=00:00:10.00 x\rtime=00:01:00.50 x\rtime=00:03:25.43 x",
      205.43,
    ],
    [
      "the header when no position has digits",
      "  Duration: 00:03:25.43, start: 0\nsize=N/A time=N/A bitrate=N/A",
      205.43,
    ],
    ["the header when the last position is zero", "  Duration: 01:00:00.00, start\ntime=00:00:00.00", 3600],
    ["hours", "time=01:02:03.5", 3723.5],
    ["nothing without a length", "Invalid data found when processing input", null],
    ["nothing for a zero header", "Duration: 00:00:00.00", null],
  ])("takes %s", (_what, log, seconds) => {
    expect(durationFromFfmpegLog(log)).toBe(seconds);
  });

  it("decodes with exactly these arguments", async () => {
    lengths.song = 12;
    expect(await probeDuration(`${AUDIO_DIR}/song.m4a`)).toBe(12);
    expect(media.executed).toEqual([
      { program: "ffmpeg", args: ["-hide_banner", "-i", `${AUDIO_DIR}/song.m4a`, "-vn", "-f", "null", "-"] },
    ]);
  });

  it("measures a real file with Debian's ffmpeg", { timeout: 30_000 }, async () => {
    const host = installFakeHost();
    const bin = path.join(host.folders.AppLocalData, "bin");
    mkdirSync(bin, { recursive: true });
    symlinkSync("/usr/bin/ffmpeg", path.join(bin, "ffmpeg"));
    host.registerCommand("ensure_ffmpeg", () => path.join(bin, "ffmpeg"));
    const file = path.join(host.folders.root, "tone.m4a");
    execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "sine=duration=2.5", "-c:a", "aac", file]);
    expect(await probeDuration(file)).toBeCloseTo(2.5, 1);
  });

  it("gives null with a warning when ffmpeg cannot be installed or started", async () => {
    media.ensureFfmpeg = () => {
      throw "falha de rede ao baixar ffmpeg: x";
    };
    expect(await probeDuration("/a.m4a")).toBeNull();
    expect(console.warn).toHaveBeenCalledWith("[audio-meta] ensureFfmpeg falhou", "falha de rede ao baixar ffmpeg: x");
    media.ensureFfmpeg = () => "/bin/ffmpeg";
    media.onExecute = () => {
      throw "program not allowed on the configured shell scope: ffmpeg";
    };
    expect(await probeDuration("/a.m4a")).toBeNull();
    expect(console.warn).toHaveBeenCalledWith(
      "[audio-meta] ffmpeg duration falhou",
      "program not allowed on the configured shell scope: ffmpeg",
    );
  });
});

describe("the audio element probe", () => {
  function nextAudio() {
    const create = document.createElement.bind(document);
    let made!: HTMLAudioElement;
    vi.spyOn(document, "createElement").mockImplementation((tag: string) => (made = create(tag) as HTMLAudioElement));
    return () => made;
  }

  it("reads the metadata's duration and empties the element afterwards", async () => {
    const audio = nextAudio();
    const result = probeAudioUrl("http://127.0.0.1:1/asset/a.m4a");
    expect(audio().src).toBe("http://127.0.0.1:1/asset/a.m4a");
    expect(audio()).toMatchObject({ preload: "metadata", muted: true });
    Object.defineProperty(audio(), "duration", { value: 187.4 });
    audio().dispatchEvent(new Event("loadedmetadata"));
    expect(await result).toBe(187.4);
    expect(audio().hasAttribute("src")).toBe(false);
  });

  it.each([
    ["an endless stream", Infinity, "loadedmetadata"],
    ["no length", NaN, "loadedmetadata"],
    ["an error", 0, "error"],
  ])("gives null for %s", async (_what, duration, event) => {
    const audio = nextAudio();
    const result = probeAudioUrl("blob:x");
    Object.defineProperty(audio(), "duration", { value: duration });
    audio().dispatchEvent(new Event(event));
    expect(await result).toBeNull();
  });

  it("gives null after the time-out and releases a picked file's address in every case", async () => {
    vi.useFakeTimers();
    const revoke = vi.fn();
    vi.stubGlobal(
      "URL",
      Object.assign(globalThis.URL, { createObjectURL: () => "blob:picked", revokeObjectURL: revoke }),
    );
    const result = probeBlobDuration(new Blob(["x"]));
    await vi.advanceTimersByTimeAsync(4999);
    expect(revoke).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(await result).toBeNull();
    expect(revoke).toHaveBeenCalledWith("blob:picked");
    vi.unstubAllGlobals();
  });
});

describe("backfillSongDuration", () => {
  it("rounds the measured length and writes it locally and on the backend", async () => {
    await seed({ a: null });
    media.put("a.m4a");
    lengths.a = 204.5;
    expect(await backfillSongDuration("a")).toBe(204.5);
    expect(await stored("a")).toBe(205);
    await vi.waitFor(() => expect(backendUpdates).toEqual([{ id: "a", values: { duration_seconds: 205 } }]));
  });

  it("answers null for a song without a file, and for a second call while the first runs", async () => {
    await seed({ a: null });
    expect(await backfillSongDuration("a")).toBeNull();
    media.put("a.m4a");
    lengths.a = 10;
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    media.onExecute = async () => {
      await gate;
      return { code: 0, stderr: decodeLog(10) };
    };
    const first = backfillSongDuration("a");
    expect(await backfillSongDuration("a")).toBeNull();
    release();
    expect(await first).toBe(10);
    expect(await backfillSongDuration("a")).toBe(10);
  });

  it("tries the audio element when ffmpeg gives nothing", async () => {
    await seed({ a: null });
    media.put("a.m4a");
    media.ensureFfmpeg = () => {
      throw "no ffmpeg";
    };
    const create = document.createElement.bind(document);
    vi.spyOn(document, "createElement").mockImplementation((tag: string) => {
      const el = create(tag) as HTMLAudioElement;
      Object.defineProperty(el, "duration", { value: 61.2 });
      queueMicrotask(() => el.dispatchEvent(new Event("loadedmetadata")));
      return el;
    });
    expect(await backfillSongDuration("a")).toBe(61.2);
    expect(await stored("a")).toBe(61);
  });

  it("still writes the backend when the local write fails, and does not measure that song again", async () => {
    await seed({ locked: null });
    media.put("locked.m4a");
    lengths.locked = 30;
    media.host.registerCommand("plugin:sql|execute", () => {
      throw "database is locked";
    });
    expect(await backfillSongDuration("locked")).toBe(30);
    expect(console.warn).toHaveBeenCalledWith("[audio-meta] local SQLite update failed", "database is locked");
    await vi.waitFor(() => expect(backendUpdates).toHaveLength(1));
    expect(await backfillSongDuration("locked")).toBeNull();
    expect(media.executed).toHaveLength(1);
  });

  it("only logs a backend write that comes back with an error", async () => {
    await seed({ a: null });
    media.put("a.m4a");
    lengths.a = 30;
    backendError = { message: "permission denied for table songs" };
    expect(await backfillSongDuration("a")).toBe(30);
    await vi.waitFor(() =>
      expect(console.warn).toHaveBeenCalledWith(
        "[audio-meta] supabase backfill failed",
        "permission denied for table songs",
      ),
    );
  });
});

describe("passes over an organisation", () => {
  it("fills only NULL lengths, counting a file under half a second as filled", async () => {
    await seed({ a: null, b: 0, c: 200, d: null, e: null });
    media.put("a.m4a", "b.m4a", "c.m4a", "d.m4a");
    Object.assign(lengths, { a: 100, b: 50, c: 300, d: 0.3 });
    expect(await backfillMissingDurations(ORG)).toEqual({ filled: 2, total: 3 });
    expect([await stored("a"), await stored("b"), await stored("c"), await stored("d"), await stored("e")]).toEqual([
      100,
      0,
      200,
      0,
      null,
    ]);
  });

  it.each([
    [200, 210, 200],
    [200, 211, 211],
    [200, 190, 200],
    [200, 189, 189],
    [null, 190, 190],
    [0, 190, 190],
  ])("reconciles a stored %s with a measured %s to %s", async (before, measured, after) => {
    await seed({ a: before });
    media.put("a.m4a");
    lengths.a = measured;
    const result = await reconcileDurations(ORG);
    expect(result).toEqual({ updated: before === after ? 0 : 1, total: 1 });
    expect(await stored("a")).toBe(after);
    await vi.waitFor(() => expect(backendUpdates.length).toBe(before === after ? 0 : 1));
  });

  it("skips the backend write and the count when the reconcile's local write fails", async () => {
    await seed({ a: null });
    media.put("a.m4a");
    lengths.a = 100;
    media.host.registerCommand("plugin:sql|execute", () => {
      throw "disk I/O error";
    });
    expect(await reconcileDurations(ORG)).toEqual({ updated: 0, total: 1 });
    expect(console.warn).toHaveBeenCalledWith("[audio-meta] reconcile SQLite update failed", "disk I/O error");
    await new Promise((r) => setTimeout(r, 10));
    expect(backendUpdates).toEqual([]);
  });

  it.each([
    [1, 1],
    [10, 3],
  ])("runs %i songs with %i probes at once", async (count, workers) => {
    const ids = Array.from({ length: count }, (_, i) => `s${i}`);
    await seed(Object.fromEntries(ids.map((id) => [id, null])));
    media.put(...ids.map((id) => `${id}.m4a`));
    let running = 0;
    let most = 0;
    media.onExecute = async () => {
      most = Math.max(most, ++running);
      await new Promise((r) => setTimeout(r, 5));
      running--;
      return { code: 0, stderr: decodeLog(60) };
    };
    expect(await reconcileDurations(ORG)).toEqual({ updated: count, total: count });
    expect(most).toBe(workers);
  });

  it.each([
    ["backfill", () => backfillMissingDurations(ORG), { filled: 2, total: 4 }],
    ["reconcile", () => reconcileDurations(ORG), { updated: 2, total: 4 }],
  ])("lists the audio folder once for the whole %s, finding only whole song files", async (_what, pass, result) => {
    await seed({ a: null, b: null, c: null, d: null });
    // c has only a partial download, d a temporary copy; b's file comes second in the listing.
    media.put("c.m4a.part", "a.m4a", "d.tmp.m4a", "b.opus", "b.m4a");
    Object.assign(lengths, { a: 100, b: 50 });
    expect(await pass()).toEqual(result);
    expect(media.host.calls.filter((c) => c.cmd === "plugin:fs|read_dir")).toHaveLength(1);
    expect(media.executed.map((e) => path.basename(e.args[2])).sort()).toEqual(["a.m4a", "b.opus"]);
  });

  it("answers zeros for an organisation without songs and rejects when the database cannot be read", async () => {
    expect(await backfillMissingDurations(ORG)).toEqual({ filled: 0, total: 0 });
    expect(await reconcileDurations(ORG)).toEqual({ updated: 0, total: 0 });
    media.host.registerCommand("plugin:sql|select", () => {
      throw "no such table: songs";
    });
    await expect(reconcileDurations(ORG)).rejects.toBe("no such table: songs");
  });
});
