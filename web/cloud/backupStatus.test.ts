// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from "vitest";

const deps = vi.hoisted(() => ({
  hashFile: vi.fn(),
  fileSize: vi.fn(),
  createUploadSession: vi.fn(),
  uploadResumable: vi.fn(),
  /** Each backend write of a song row, in order. */
  writes: [] as Record<string, unknown>[],
  status: "pending",
}));
vi.mock("../platform", () => ({ hashFile: deps.hashFile, fileSize: deps.fileSize }));
vi.mock("../media", () => ({ compressToOpus: vi.fn() }));
vi.mock("../core", () => ({
  bumpMirrorRevision: () => {},
  getDatabase: async () => ({
    select: async () => [{ backup_status: deps.status }],
    execute: async () => {},
  }),
  supabase: {
    from: () => ({
      update: (change: Record<string, unknown>) => ({
        eq: () => ({
          select: async () => {
            deps.writes.push(change);
            deps.status = String(change.backup_status);
            return { data: [{ id: "s1" }], error: null };
          },
        }),
      }),
    }),
  },
}));
vi.mock("./cloudStorageClient", () => ({ createUploadSession: deps.createUploadSession }));
vi.mock("./resumableUpload", () => ({ uploadResumable: deps.uploadResumable }));

import { uploadSongToCloud } from "./backupStatus";

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

const request = { orgId: "o1", songId: "s1", filePath: "/data/audio/s1.mp3", ext: "mp3", kind: "lossy" as const };

beforeEach(() => {
  deps.writes = [];
  deps.status = "pending";
  deps.hashFile.mockReset();
  deps.fileSize.mockReset().mockResolvedValue(50_000_000);
  deps.createUploadSession.mockReset().mockResolvedValue({ sessionUrl: "http://provider.test/upload/secret" });
  deps.uploadResumable.mockReset().mockResolvedValue({ fileId: "f1", size: 50_000_000 });
});

describe("upload of one song", () => {
  it("opens the session and sends the chunks while the digest is computed; the status write waits for it", async () => {
    const digest = deferred<string>();
    deps.hashFile.mockReturnValue(digest.promise);
    const run = uploadSongToCloud(request);
    await vi.waitFor(() => expect(deps.uploadResumable).toHaveBeenCalled());
    expect(deps.createUploadSession).toHaveBeenCalledWith("o1", {
      filename: "s1.mp3",
      size: 50_000_000,
      mimeType: "audio/mpeg",
    });
    expect(deps.uploadResumable).toHaveBeenCalledWith({
      filePath: "/data/audio/s1.mp3",
      size: 50_000_000,
      session: { sessionUrl: "http://provider.test/upload/secret" },
    });
    expect(deps.writes).toEqual([]);
    digest.resolve("ab".repeat(32));
    await run;
    expect(deps.writes).toEqual([
      { backup_status: "uploaded", cloud_file_id: "f1", cloud_file_size: 50_000_000, cloud_file_hash: "ab".repeat(32) },
    ]);
  });

  it("a file already stored without its digest records the local one once it is known", async () => {
    const digest = deferred<string>();
    deps.hashFile.mockReturnValue(digest.promise);
    deps.createUploadSession.mockResolvedValue({ alreadyExists: true, fileId: "f9", size: 7, hash: null });
    const run = uploadSongToCloud(request);
    await vi.waitFor(() => expect(deps.createUploadSession).toHaveBeenCalled());
    expect(deps.writes).toEqual([]);
    digest.resolve("cd".repeat(32));
    await run;
    expect(deps.uploadResumable).not.toHaveBeenCalled();
    expect(deps.writes).toEqual([
      { backup_status: "uploaded", cloud_file_id: "f9", cloud_file_size: 7, cloud_file_hash: "cd".repeat(32) },
    ]);
  });

  it.each([
    ["once the chunks went out", { sessionUrl: "http://provider.test/upload/secret" }, deps.uploadResumable],
    ["for a file already stored", { alreadyExists: true, fileId: "f9", size: 7, hash: null }, deps.createUploadSession],
  ])("a digest that fails %s marks the song failed with the digest's error", async (_case, session, reached) => {
    const digest = deferred<string>();
    deps.hashFile.mockReturnValue(digest.promise);
    deps.createUploadSession.mockResolvedValue(session);
    const outcome = uploadSongToCloud(request).catch((error: Error) => error);
    await vi.waitFor(() => expect(reached).toHaveBeenCalled());
    digest.reject(new Error("cannot read /data/audio/s1.mp3"));
    expect(await outcome).toEqual(new Error("cannot read /data/audio/s1.mp3"));
    expect(deps.writes).toEqual([{ backup_status: "failed" }]);
  });

  it("a session refused marks the song failed with its error even while the digest is still running", async () => {
    deps.hashFile.mockReturnValue(new Promise(() => {}));
    deps.createUploadSession.mockRejectedValue(new Error("quota_exceeded"));
    await expect(uploadSongToCloud(request)).rejects.toThrow("quota_exceeded");
    expect(deps.uploadResumable).not.toHaveBeenCalled();
    expect(deps.writes).toEqual([{ backup_status: "failed" }]);
  });
});
