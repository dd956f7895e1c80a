import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { runPostDownload, subscribePostDownload, type PostDownloadServices } from "./postDownload";

function services(file: string | null, overrides: Partial<PostDownloadServices> = {}) {
  const log: string[] = [];
  const fake: PostDownloadServices = {
    subscribeCompleted: vi.fn(() => () => {}),
    findSongFile: vi.fn(async () => file),
    backfillSongDuration: vi.fn(async (id: string) => void log.push(`duration ${id}`)),
    uploadSongToCloud: vi.fn(
      async (request) => void log.push(`upload ${request.ext} ${request.kind} ${request.filePath}`),
    ),
    bumpLibrary: vi.fn(() => void log.push("bump")),
    syncOrganization: vi.fn(async (orgId: string) => void log.push(`sync ${orgId}`)),
    setOriginalFormat: vi.fn(async (id: string, format: string) => void log.push(`format ${id} ${format}`)),
    ...overrides,
  };
  return { fake, log };
}

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("post-download pipeline", () => {
  it("measures, stores the format, passes, refreshes the library and backs up a FLAC file as lossless", async () => {
    const { fake, log } = services("/data/audio/s1.FLAC");
    await runPostDownload(fake, "s1", "o1", "connected");
    expect(log).toEqual([
      "duration s1",
      "format s1 flac",
      "sync o1",
      "bump",
      "upload flac lossless /data/audio/s1.FLAC",
    ]);
  });

  it.each(["quota_full", "disconnected", "unknown"] as const)(
    "uploads nothing while the cloud status is %s",
    async (status) => {
      const { fake, log } = services("/data/audio/s1.m4a");
      await runPostDownload(fake, "s1", "o1", status);
      expect(log).toEqual(["duration s1", "format s1 m4a", "sync o1", "bump"]);
    },
  );

  it("without a song file neither stores a format nor uploads", async () => {
    const { fake, log } = services(null);
    await runPostDownload(fake, "s1", "o1", "connected");
    expect(log).toEqual(["duration s1", "sync o1", "bump"]);
  });

  it("goes on after a failed format update, pass or upload, reporting each", async () => {
    const { fake, log } = services("/a/s1.mp3", {
      setOriginalFormat: vi.fn(async () => Promise.reject(new Error("offline"))),
      syncOrganization: vi.fn(async () => Promise.reject(new Error("offline"))),
      uploadSongToCloud: vi.fn(async () => Promise.reject(new Error("quota"))),
    });
    await runPostDownload(fake, "s1", "o1", "connected");
    expect(console.warn).toHaveBeenCalledWith("[downloads] original_format detection failed:", expect.any(Error));
    expect(console.error).toHaveBeenCalledWith("[downloads:post-download-sync]", expect.any(Error));
    expect(console.error).toHaveBeenCalledWith("[downloads:upload-after-download]", expect.any(Error));
    expect(fake.uploadSongToCloud).toHaveBeenCalledWith(
      expect.objectContaining({ ext: "mp3", kind: "lossy", orgId: "o1", songId: "s1" }),
    );
    expect(log).toEqual(["duration s1"]);
  });

  it("starts one job per completed download", async () => {
    let listener: ((songId: string) => void) | null = null;
    const { fake, log } = services("/a/x.wav", {
      subscribeCompleted: vi.fn((l) => {
        listener = l;
        return () => (listener = null);
      }),
    });
    const stop = subscribePostDownload(fake, "o1", "connected");
    listener!("a");
    listener!("b");
    await vi.waitFor(() => expect(log.filter((line) => line.startsWith("upload"))).toHaveLength(2));
    stop();
    expect(listener).toBeNull();
  });
});
