import { beforeEach, describe, expect, it } from "vitest";
import { installFakeHost, type FakeHost } from "../test/fake-host";
import { downloadToFile, ensureFfmpegCommand, fileSize, hashFile, renameFile, type DownloadProgress } from "./commands";

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
});

describe("the application commands", () => {
  it("send their arguments under the command's keys and pass the answer on", async () => {
    host.registerCommand("cloud_storage_hash_file", (args) => `digest of ${String(args.path)}`);
    host.registerCommand("cloud_storage_file_size", () => 42);
    host.registerCommand("cloud_storage_rename_file", () => null);
    await expect(hashFile("/a/b.mp3")).resolves.toBe("digest of /a/b.mp3");
    await expect(fileSize("/a/b.mp3")).resolves.toBe(42);
    await expect(renameFile("/a/t.partial", "/a/b.mp3")).resolves.toBeUndefined();
    expect(host.calls.map(({ cmd, args }) => [cmd, args])).toEqual([
      ["cloud_storage_hash_file", { path: "/a/b.mp3" }],
      ["cloud_storage_file_size", { path: "/a/b.mp3" }],
      ["cloud_storage_rename_file", { from: "/a/t.partial", to: "/a/b.mp3" }],
    ]);
  });

  it("reject with the command's plain message", async () => {
    host.registerCommand("ensure_ffmpeg", () => {
      throw "falha de rede ao baixar ffmpeg: timeout";
    });
    await expect(ensureFfmpegCommand()).rejects.toBe("falha de rede ao baixar ffmpeg: timeout");
  });

  it("deliver the download's progress, every message before the answer, and null headers when none are given", async () => {
    const digest = "ab".repeat(32);
    host.registerCommand("cloud_storage_download_to_file", (args, ctx) => {
      const send = ctx.channel(args.onProgress);
      send({ downloaded: 10, total: 30 });
      send({ downloaded: 30, total: 30 });
      return { bytes: 30, sha256: digest };
    });
    const order: string[] = [];
    const progress: DownloadProgress[] = [];
    const written = await downloadToFile({
      url: "https://files.example/x",
      destPath: "/tmp/x.partial",
      onProgress: (p) => {
        progress.push(p);
        order.push("progress");
      },
    }).then((answer) => {
      order.push("answer");
      return answer;
    });
    expect(written).toEqual({ bytes: 30, sha256: digest });
    expect(progress).toEqual([
      { downloaded: 10, total: 30 },
      { downloaded: 30, total: 30 },
    ]);
    expect(order).toEqual(["progress", "progress", "answer"]);
    expect(host.calls[0].args).toMatchObject({
      url: "https://files.example/x",
      destPath: "/tmp/x.partial",
      headers: null,
    });
    expect(JSON.stringify(host.calls[0].args.onProgress)).toMatch(/^"__CHANNEL__:\d+"$/);
  });
});
