// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const platform = vi.hoisted(() => ({ fetch: vi.fn(), stat: vi.fn() }));
vi.mock("../platform", () => platform);

import { uploadResumable } from "./resumableUpload";

interface Sent {
  range: string;
  length: string;
  file: { path: string; offset: number; length: number };
  inPage: boolean;
  authorised: boolean;
}

function answers(...replies: (Response | ((sent: Sent) => Response))[]) {
  const sent: Sent[] = [];
  platform.fetch.mockImplementation(
    async (_url: string, init: { headers: Record<string, string>; body?: unknown; bodyFile: Sent["file"] }) => {
      const entry = {
        range: init.headers["Content-Range"],
        length: init.headers["Content-Length"],
        file: init.bodyFile,
        inPage: init.body !== undefined,
        authorised: "Authorization" in init.headers,
      };
      sent.push(entry);
      const reply = replies.shift();
      if (!reply) throw new Error("no more answers");
      return typeof reply === "function" ? reply(entry) : reply;
    },
  );
  return sent;
}

const incomplete = (range?: string) => new Response(null, { status: 308, headers: range ? { Range: range } : {} });
const done = (body: object | string, status = 200) =>
  new Response(typeof body === "string" ? body : JSON.stringify(body), { status });
const status = (code: number, body = "") => new Response(code === 204 ? null : body, { status: code });
const session = { sessionUrl: "http://provider.test/upload/secret" };

beforeEach(() => {
  platform.fetch.mockReset();
  platform.stat.mockReset();
});
afterEach(() => vi.useRealTimers());

describe("resumable upload", () => {
  it("sends 20,000,000 bytes in three chunks and answers the stored file", async () => {
    platform.stat.mockResolvedValue({ size: 20_000_000 });
    const sent = answers(
      incomplete("bytes=0-8388607"),
      incomplete("bytes=0-16777215"),
      done({ id: "f1", size: "20000000" }),
    );
    await expect(uploadResumable({ filePath: "/a/s.mp3", session })).resolves.toEqual({
      fileId: "f1",
      size: 20_000_000,
    });
    expect(sent.map((s) => s.range)).toEqual([
      "bytes 0-8388607/20000000",
      "bytes 8388608-16777215/20000000",
      "bytes 16777216-19999999/20000000",
    ]);
    expect(sent.map((s) => s.length)).toEqual(["8388608", "8388608", "3222784"]);
    // The host reads each chunk from the file: no byte of the song passes through the page.
    expect(sent.map((s) => s.file)).toEqual([
      { path: "/a/s.mp3", offset: 0, length: 8_388_608 },
      { path: "/a/s.mp3", offset: 8_388_608, length: 8_388_608 },
      { path: "/a/s.mp3", offset: 16_777_216, length: 3_222_784 },
    ]);
    expect(sent.some((s) => s.inPage)).toBe(false);
    expect(sent.some((s) => s.authorised)).toBe(false);
  });

  it("goes on where the provider stopped, or after the chunk when it does not say", async () => {
    platform.stat.mockResolvedValue({ size: 20_000_000 });
    const sent = answers(incomplete("bytes=0-4194303"), incomplete(), done({ id: "f1" }, 201));
    await expect(uploadResumable({ filePath: "/a/s.mp3", session })).resolves.toEqual({ fileId: "f1", size: null });
    expect(sent.map((s) => s.range)).toEqual([
      "bytes 0-8388607/20000000",
      "bytes 4194304-12582911/20000000",
      "bytes 12582912-19999999/20000000",
    ]);
  });

  it("a size the caller already has is used as is, without asking the host again", async () => {
    platform.stat.mockResolvedValue({ size: 1 });
    const sent = answers(incomplete("bytes=0-8388607"), done({ id: "f1", size: "9000000" }));
    await expect(uploadResumable({ filePath: "/a/s.mp3", size: 9_000_000, session })).resolves.toEqual({
      fileId: "f1",
      size: 9_000_000,
    });
    expect(platform.stat).not.toHaveBeenCalled();
    expect(sent.map((s) => s.range)).toEqual(["bytes 0-8388607/9000000", "bytes 8388608-8999999/9000000"]);
  });

  it("a 308 that reports the whole file ends without a final answer", async () => {
    platform.stat.mockResolvedValue({ size: 100 });
    answers(incomplete("bytes=0-99"));
    await expect(uploadResumable({ filePath: "/a/s.mp3", session })).rejects.toThrow(
      "Upload loop ended without receiving final response",
    );
  });

  it("waits 2, 4, 8, 16 and 32 s on passing failures, then gives up with the last status", async () => {
    vi.useFakeTimers();
    platform.stat.mockResolvedValue({ size: 10 });
    answers(...Array.from({ length: 6 }, () => status(503)));
    const run = uploadResumable({ filePath: "/a/s.mp3", session });
    const failure = expect(run).rejects.toThrow("Upload failed after 5 retries (status 503)");
    for (const seconds of [2, 4, 8, 16, 32]) {
      await vi.advanceTimersByTimeAsync(seconds * 1000 - 1);
      const before = platform.fetch.mock.calls.length;
      await vi.advanceTimersByTimeAsync(1);
      expect(platform.fetch.mock.calls.length).toBe(before + 1);
    }
    await failure;
  });

  it("counts retries again after the provider took a chunk", async () => {
    vi.useFakeTimers();
    platform.stat.mockResolvedValue({ size: UPLOAD_TWO_CHUNKS });
    answers(status(500), status(429), incomplete(), status(502), done({ id: "f2" }));
    const run = uploadResumable({ filePath: "/a/s.mp3", session });
    await vi.advanceTimersByTimeAsync(2000 + 4000); // 1st and 2nd retry of chunk one
    await vi.advanceTimersByTimeAsync(2000); // the count started again: 2 s, not 8 s
    await expect(run).resolves.toEqual({ fileId: "f2", size: null });
  });

  it.each([
    [status(403, "denied"), "Upload failed: 403 denied"],
    [status(204), "Upload failed: 204 "],
    [
      done({ kind: "drive#file" }, 201),
      'Upload response parse failed: Upload response missing file id; body={"kind":"drive#file"}',
    ],
    [done("<html>" + "x".repeat(300)), "Upload response parse failed:"],
  ])("a final answer %# fails with its reason", async (reply, message) => {
    platform.stat.mockResolvedValue({ size: 10 });
    answers(reply);
    const error = await uploadResumable({ filePath: "/a/s.mp3", session }).catch((e: Error) => e);
    expect((error as Error).message.startsWith(message)).toBe(true);
    expect((error as Error).message).not.toContain(session.sessionUrl);
    if (message.endsWith("failed:")) expect((error as Error).message).toMatch(/body=<html>x{194}$/);
  });

  it("a file that cannot be read fails with the plugin's error before any request", async () => {
    platform.stat.mockRejectedValue("failed to get metadata of /a/s.mp3: No such file or directory");
    await expect(uploadResumable({ filePath: "/a/s.mp3", session })).rejects.toBe(
      "failed to get metadata of /a/s.mp3: No such file or directory",
    );
    expect(platform.fetch).not.toHaveBeenCalled();
  });

  it("an empty file sends nothing", async () => {
    platform.stat.mockResolvedValue({ size: 0 });
    await expect(uploadResumable({ filePath: "/a/s.mp3", session })).rejects.toThrow(
      "Upload loop ended without receiving final response",
    );
    expect(platform.fetch).not.toHaveBeenCalled();
  });

  it("a transport failure is not retried, and never quotes the session address", async () => {
    platform.stat.mockResolvedValue({ size: 10 });
    platform.fetch.mockRejectedValue(new Error(`url not allowed on the configured scope: ${session.sessionUrl}`));
    const error = (await uploadResumable({ filePath: "/a/s.mp3", session }).catch((e: Error) => e)) as Error;
    expect(error.message).toBe("url not allowed on the configured scope: [redacted]");
    expect(error.stack).not.toContain(session.sessionUrl);
    expect(platform.fetch).toHaveBeenCalledTimes(1);
  });
});

const UPLOAD_TWO_CHUNKS = 8_388_608 + 10;
