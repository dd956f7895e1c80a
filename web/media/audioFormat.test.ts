import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { installFakeHost } from "../test/fake-host";
import "../test/fake-host/shell";
import { classifyAudioExt, compressToOpus, detectAudioFormat, isLosslessExt } from "./audioFormat";
import { forgetFfmpegInstall } from "./mp3Export";

describe("extensions", () => {
  it.each([
    ["wav", true],
    ["WAV", true],
    ["Aif", true],
    ["aIFf", true],
    ["flac", true],
    ["m4a", false],
    ["webm", false],
    ["", false],
  ])("isLosslessExt(%j) is %s", (ext, lossless) => {
    expect(isLosslessExt(ext)).toBe(lossless);
  });

  it.each([
    ["MP3", { kind: "lossy", ext: "mp3" }],
    ["Opus", { kind: "lossy", ext: "opus" }],
    ["FLAC", { kind: "lossless", ext: "flac" }],
    ["webm", { kind: "unsupported", ext: "webm" }],
    ["mp4", { kind: "unsupported", ext: "mp4" }],
  ])("classifyAudioExt(%j)", (ext, format) => {
    expect(classifyAudioExt(ext)).toEqual(format);
  });
});

// Debian's ffmpeg runs in these; a busy machine needs more than the default time.
describe("detectAudioFormat on the first bytes of real files", { timeout: 30_000 }, () => {
  const dir = mkdtempSync(path.join(tmpdir(), "hym-audio-heads-"));
  /** The first 4,096 bytes of a tenth of a second of tone encoded by Debian's ffmpeg. */
  const head = (name: string, ...codec: string[]) => {
    const file = path.join(dir, name);
    execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "sine=duration=0.1", ...codec, "-y", file]);
    return new Uint8Array(readFileSync(file).subarray(0, 4096));
  };

  it.each([
    ["fLaC", () => head("a.flac"), { kind: "lossless", ext: "flac" }],
    ["RIFF WAVE", () => head("a.wav"), { kind: "lossless", ext: "wav" }],
    ["AIFF", () => head("a.aiff"), { kind: "lossless", ext: "aif" }],
    ["MP3", () => head("a.mp3"), { kind: "lossy", ext: "mp3" }],
    ["Ogg Opus", () => head("a.opus", "-c:a", "libopus"), { kind: "lossy", ext: "opus" }],
    ["Ogg Vorbis", () => head("a.ogg", "-c:a", "libvorbis"), { kind: "lossy", ext: "ogg" }],
    ["Ogg FLAC", () => head("b.oga", "-c:a", "flac", "-f", "ogg"), { kind: "unsupported", ext: "oga" }],
    ["MP4 with the M4A brand", () => head("a.m4a", "-c:a", "aac", "-f", "ipod"), { kind: "lossy", ext: "m4a" }],
    ["MP4 with a generic brand", () => head("a.mp4", "-c:a", "aac"), { kind: "unsupported", ext: "mp4" }],
  ])("%s", async (_what, bytes, format) => {
    expect(await detectAudioFormat(bytes())).toEqual(format);
  });

  it.each([
    ["a bare fLaC mark", new TextEncoder().encode("fLaC\u0000\u0000\u0000\u0022")],
    [
      "a bare RIFF WAVE header",
      new Uint8Array([...new TextEncoder().encode("RIFF"), 36, 0, 0, 0, ...new TextEncoder().encode("WAVEfmt ")]),
    ],
  ])("%s", async (_what, bytes) => {
    expect((await detectAudioFormat(bytes))?.kind).toBe("lossless");
  });

  it("gives null for bytes no detector knows", async () => {
    expect(await detectAudioFormat(new TextEncoder().encode("Notas do ensaio: tom de Ré\n"))).toBeNull();
  });
});

describe("compressToOpus with Debian's ffmpeg", { timeout: 30_000 }, () => {
  let folder: string;
  beforeAll(() => {
    forgetFfmpegInstall();
    const host = installFakeHost();
    const bin = path.join(host.folders.AppLocalData, "bin");
    mkdirSync(bin, { recursive: true });
    symlinkSync("/usr/bin/ffmpeg", path.join(bin, "ffmpeg"));
    host.registerCommand("ensure_ffmpeg", () => path.join(bin, "ffmpeg"));
    folder = path.join(host.folders.AppLocalData, "audio");
    mkdirSync(folder, { recursive: true });
  });

  it("encodes Opus over an existing file", async () => {
    const input = path.join(folder, "song.flac");
    const output = `${input}.opus`;
    execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "sine=duration=1", input]);
    writeFileSync(output, "old");
    await compressToOpus({ inputPath: input, outputPath: output });
    expect(statSync(output).size).toBeGreaterThan(100);
    expect(readFileSync(output).subarray(28, 36).toString()).toBe("OpusHead");
  });

  it("fails with ffmpeg's error output when it cannot read the input", async () => {
    const input = path.join(folder, "broken.wav");
    writeFileSync(input, "not audio at all");
    await expect(compressToOpus({ inputPath: input, outputPath: `${input}.opus` })).rejects.toThrow(
      /^Falha ao comprimir áudio: [\s\S]*Invalid data found when processing input/,
    );
  });
});
