import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../core", async (original) => ({
  ...(await original<typeof import("../core")>()),
  reportError: vi.fn(),
  trackEvent: vi.fn(),
}));
vi.mock("./songFiles", () => ({ deleteSongFile: vi.fn(() => Promise.reject("no file")) }));
vi.mock("./downloadRunner", () => ({ startDownload: vi.fn() }));

import { reportError, trackEvent } from "../core";
import { startDownload } from "./downloadRunner";
import { deleteSongFile } from "./songFiles";

type Queue = typeof import("./downloadQueue");

/** One faked run of the runner, settled by the test. */
interface Run {
  songId: string;
  url: string;
  progress: (f: number) => void;
  succeed(): Promise<void>;
  fail(message: unknown): Promise<void>;
  /** Rejects with the value itself, as a native command's message string arrives. */
  failRaw(value: unknown): Promise<void>;
  cancelled: boolean;
}

let queue: Queue;
let runs: Run[];
const store = () => queue.useDownloadQueueStore.getState();
const entry = (id: string) => store().byId.get(id);
const states = () => Array.from(store().byId, ([id, e]) => `${id}:${e.state}`);
const started = () => runs.map((r) => r.songId);

beforeEach(async () => {
  vi.useFakeTimers();
  vi.resetModules();
  vi.mocked(trackEvent).mockClear();
  vi.mocked(reportError).mockClear();
  vi.mocked(deleteSongFile).mockClear();
  runs = [];
  vi.mocked(startDownload).mockImplementation((songId, url, progress) => {
    let resolve!: (p: string) => void;
    let reject!: (e: unknown) => void;
    const promise = new Promise<string>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    const run: Run = {
      songId,
      url,
      progress,
      cancelled: false,
      succeed: async () => {
        resolve(`/audio/${songId}.m4a`);
        await vi.advanceTimersByTimeAsync(0);
      },
      fail: async (message) => {
        reject(message instanceof Error || typeof message !== "string" ? message : new Error(message));
        await vi.advanceTimersByTimeAsync(0);
      },
      failRaw: async (value) => {
        reject(value);
        await vi.advanceTimersByTimeAsync(0);
      },
    };
    runs.push(run);
    return { promise, cancel: () => void (run.cancelled = true) };
  });
  queue = await import("./downloadQueue");
});
afterEach(() => vi.useRealTimers());

describe("order", () => {
  it("starts the first song at once and the others one after another in the order they came", async () => {
    store().enqueue("a", "url-a", "A");
    expect(entry("a")).toMatchObject({
      state: "downloading",
      progress: 0,
      youtubeUrl: "url-a",
      title: "A",
      retryCount: 0,
    });
    store().enqueue("b", "url-b");
    store().enqueue("c", "url-c");
    expect(states()).toEqual(["a:downloading", "b:queued", "c:queued"]);
    await runs[0].succeed();
    expect(started()).toEqual(["a", "b"]);
    await runs[1].succeed();
    await runs[2].succeed();
    expect(started()).toEqual(["a", "b", "c"]);
    expect(store().byId.size).toBe(0);
  });

  it("ignores an enqueue of a song that waits, runs or retries", async () => {
    store().enqueue("a", "url-a", "A");
    store().enqueue("b", "url-b", "B");
    store().enqueue("a", "other", "Other");
    store().enqueue("b", "other", "Other");
    expect(entry("a")).toMatchObject({ youtubeUrl: "url-a", title: "A", state: "downloading" });
    expect(entry("b")).toMatchObject({ youtubeUrl: "url-b", title: "B", state: "queued" });
    await runs[0].fail("yt-dlp saiu");
    store().enqueue("a", "other", "Other");
    expect(entry("a")).toMatchObject({ youtubeUrl: "url-a", state: "retrying" });
    expect(runs).toHaveLength(2);
  });
});

describe("progress", () => {
  it("keeps only values that do not fall, and starts every attempt at 0", async () => {
    store().enqueue("a", "url-a");
    runs[0].progress(0.4);
    runs[0].progress(0.3);
    expect(entry("a")?.progress).toBe(0.4);
    await runs[0].fail("timeout");
    await vi.advanceTimersByTimeAsync(2000);
    expect(entry("a")).toMatchObject({ state: "downloading", progress: 0 });
  });

  it("ignores a cancelled run that still ticks after the song was enqueued again", async () => {
    store().enqueue("a", "url-a");
    store().cancel("a");
    store().enqueue("a", "url-a");
    runs[0].progress(0.7);
    expect(entry("a")?.progress).toBe(0);
    runs[1].progress(0.2);
    expect(entry("a")?.progress).toBe(0.2);
  });
});

describe("retries", () => {
  it("retries a transient failure after 2 s and 8 s, letting waiting songs run meanwhile, then keeps the failure", async () => {
    store().enqueue("a", "url-a");
    store().enqueue("b", "url-b");
    store().enqueue("c", "url-c");
    await runs[0].fail("O download demorou demais. Verifique sua conexão e tente novamente.");
    expect(entry("a")).toMatchObject({ state: "retrying", retryCount: 1, errorKind: "transient" });
    expect(started()).toEqual(["a", "b"]);
    await vi.advanceTimersByTimeAsync(1999);
    expect(entry("a")?.state).toBe("retrying");
    await vi.advanceTimersByTimeAsync(1);
    expect(entry("a")).toMatchObject({
      state: "queued",
      retryCount: 1,
      error: "O download demorou demais. Verifique sua conexão e tente novamente.",
    });
    await runs[1].succeed();
    expect(started()).toEqual(["a", "b", "a"]);
    expect(entry("a")).toMatchObject({ state: "downloading", error: undefined, errorKind: undefined, retryCount: 1 });

    await runs[2].fail("Falha ao baixar o áudio. Tente novamente.");
    expect(entry("a")).toMatchObject({ state: "retrying", retryCount: 2 });
    expect(started()).toEqual(["a", "b", "a", "c"]);
    await runs[3].succeed();
    await vi.advanceTimersByTimeAsync(7999);
    expect(started()).toHaveLength(4);
    await vi.advanceTimersByTimeAsync(1);
    expect(started()).toEqual(["a", "b", "a", "c", "a"]);

    expect(trackEvent).not.toHaveBeenCalledWith("download_failed", expect.anything());
    expect(reportError).not.toHaveBeenCalled();
    await runs[4].fail("Falha ao baixar o áudio. Tente novamente.");
    expect(entry("a")).toMatchObject({
      state: "error",
      retryCount: 2,
      errorKind: "transient",
      error: "Falha ao baixar o áudio. Tente novamente.",
    });
    expect(vi.mocked(trackEvent).mock.calls.filter((c) => c[0] === "download_failed")).toEqual([
      ["download_failed", { songId: "a", metadata: { kind: "transient" } }],
    ]);
    expect(reportError).toHaveBeenCalledTimes(1);
    expect(vi.mocked(reportError).mock.calls[0][1]).toEqual({
      feature: "add-song",
      step: "download-queue-permanent",
      extras: { songId: "a", kind: "transient", retryCount: 2 },
    });
  });

  it.each(["download retornou HTTP 404 — release 2026.03.17 pode não existir", "ERROR: Video UNAVAILABLE"])(
    "fails at once without retry on a permanent message: %s",
    async (message) => {
      store().enqueue("a", "url-a");
      await runs[0].fail(message);
      expect(entry("a")).toMatchObject({ state: "error", errorKind: "permanent", retryCount: 0, error: message });
      await vi.advanceTimersByTimeAsync(60_000);
      expect(runs).toHaveLength(1);
    },
  );

  // The runner checks the stored address as a pasted link is checked; what it refuses stays refused.
  it.each(["https://example.com/watch?v=abcdefghijk", "https://www.youtube.com/watch?v=short", "http://[bad"])(
    "fails at once without retry when the link check refuses the stored address %s",
    async (address) => {
      const { parseVideoLink } = await import("./videoSite");
      let refusal: unknown;
      try {
        parseVideoLink(address);
      } catch (error) {
        refusal = error;
      }
      store().enqueue("a", address);
      await runs[0].fail(refusal);
      expect(entry("a")).toMatchObject({ state: "error", errorKind: "permanent", retryCount: 0 });
      expect(entry("a")?.error).toMatch(/^(URL inválida|Não foi possível identificar o vídeo)/);
      await vi.advanceTimersByTimeAsync(60_000);
      expect(runs).toHaveLength(1);
    },
  );

  it("takes a plain-text rejection (an installer's message) as the error text", async () => {
    store().enqueue("a", "url-a");
    await runs[0].failRaw("hash do yt-dlp não bate");
    expect(entry("a")).toMatchObject({ state: "retrying", error: "hash do yt-dlp não bate" });
  });

  it("starts a failed song afresh in its place on enqueue and on retry", async () => {
    store().enqueue("a", "url-a", "A");
    store().enqueue("b", "url-b", "B");
    await runs[0].fail("private video");
    await runs[1].fail("private video");
    expect(states()).toEqual(["a:error", "b:error"]);
    store().enqueue("a", "new-url", "New");
    expect(entry("a")).toMatchObject({ state: "downloading", youtubeUrl: "new-url", title: "New", retryCount: 0 });
    store().retry("b");
    expect(entry("b")).toMatchObject({
      state: "queued",
      youtubeUrl: "url-b",
      title: "B",
      retryCount: 0,
      error: undefined,
    });
    expect(states()).toEqual(["a:downloading", "b:queued"]);
    store().retry("a");
    store().retry("nobody");
    expect(states()).toEqual(["a:downloading", "b:queued"]);
  });
});

describe("completion", () => {
  it("tells completion listeners while the entry is still there, then removes it", async () => {
    const seen: (string | undefined)[] = [];
    const off = store().subscribeCompleted((id) => seen.push(entry(id)?.state));
    store().subscribeCompleted(() => seen.push("second"));
    store().enqueue("a", "url-a");
    await runs[0].succeed();
    expect(seen).toEqual(["downloading", "second"]);
    expect(trackEvent).toHaveBeenCalledWith("download_succeeded", { songId: "a" });
    expect(store().byId.size).toBe(0);
    off();
    store().enqueue("b", "url-b");
    await runs[1].succeed();
    expect(seen).toEqual(["downloading", "second", "second"]);
  });
});

describe("cancel", () => {
  it("stops the running song and starts exactly the next one; the cancelled run's end changes nothing", async () => {
    const completed: string[] = [];
    const canceled: string[] = [];
    store().subscribeCompleted((id) => completed.push(id));
    store().subscribeCanceled((id) => canceled.push(id));
    store().enqueue("a", "url-a");
    store().enqueue("b", "url-b");
    store().enqueue("c", "url-c");
    store().cancel("a");
    expect(runs[0].cancelled).toBe(true);
    expect(states()).toEqual(["b:downloading", "c:queued"]);
    expect(deleteSongFile).toHaveBeenCalledWith("a");
    await runs[0].fail("canceled");
    await runs[0].succeed();
    expect(started()).toEqual(["a", "b"]);
    expect(completed).toEqual([]);
    expect(canceled).toEqual(["a"]);
    expect(trackEvent).not.toHaveBeenCalled();
  });

  it("keeps a retry timer from restarting a cancelled song", async () => {
    const canceled: string[] = [];
    store().subscribeCanceled((id) => canceled.push(id));
    store().enqueue("a", "url-a");
    await runs[0].fail("timeout");
    store().cancel("a");
    await vi.advanceTimersByTimeAsync(10_000);
    expect(runs).toHaveLength(1);
    expect(store().byId.size).toBe(0);
    expect(canceled).toEqual(["a"]);
  });

  it("tells the listeners and removes the file of a song that had no entry", () => {
    const canceled: string[] = [];
    store().subscribeCanceled((id) => canceled.push(id));
    store().cancel("ghost");
    expect(canceled).toEqual(["ghost"]);
    expect(deleteSongFile).toHaveBeenCalledWith("ghost");
  });

  it("gives a song cancelled and enqueued again a new run, whose slot the old run's end does not free", async () => {
    store().enqueue("a", "url-a");
    store().enqueue("b", "url-b");
    store().cancel("a");
    store().enqueue("a", "url-a");
    expect(states()).toEqual(["b:downloading", "a:queued"]);
    await runs[0].fail("canceled");
    expect(started()).toEqual(["a", "b"]);
    await runs[1].succeed();
    expect(started()).toEqual(["a", "b", "a"]);
    await runs[0].succeed();
    expect(entry("a")?.state).toBe("downloading");
  });
});

describe("classifyDownloadError", () => {
  it.each([
    ["ERROR: [youtube] abc: Video unavailable", "permanent"],
    ["Este vídeo está indisponível", "permanent"],
    ["HTTP Error 403: Forbidden", "permanent"],
    ["Private video. Sign in", "permanent"],
    ["This video has been removed by the uploader", "permanent"],
    ["deleted", "permanent"],
    ["No such file or directory", "permanent"],
    ["Requested format is not available: Unsupported URL", "permanent"],
    ["download retornou HTTP 404 — release pode não existir", "permanent"],
    ["NOT FOUND", "permanent"],
    ["O download demorou demais. Verifique sua conexão e tente novamente.", "transient"],
    ["Falha ao baixar o áudio. Tente novamente.", "transient"],
    ["Não foi possível iniciar o download: broken pipe", "transient"],
    ["falha de rede ao baixar yt-dlp: Could not resolve host", "transient"],
    ["", "transient"],
  ])("%j is %s", (message, kind) => {
    expect(queue.classifyDownloadError(message)).toBe(kind);
  });
});
