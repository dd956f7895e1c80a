import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { reportError } from "../core";
import { installFakeHost } from "../test/fake-host";
import "../test/fake-host/shell";
import { ensureFfmpeg, exportSongToMp3, fitExportStem, forgetFfmpegInstall, safeExportName } from "./mp3Export";
import { AUDIO_DIR, DOWNLOAD_DIR, installFakeMediaHost } from "./testing/fakeMediaHost";

vi.mock("../core", async (original) => ({ ...(await original<typeof import("../core")>()), reportError: vi.fn() }));

const SONG = "0b9c7e1a-4f5d-4c2b-9a8e-1d2c3b4a5f60";

beforeEach(() => {
  forgetFfmpegInstall();
  vi.mocked(reportError).mockClear();
});

describe("safeExportName", () => {
  it.each([
    ["Ré: Santo / Digno? *agora*", "Ré_ Santo _ Digno_ _agora_"],
    ['a<b>c|d\\e"f', "a_b_c_d_e_f"],
    ["Aleluia...", "Aleluia"],
    ["Aleluia . . ", "Aleluia"],
    ["... . ", SONG],
    [" \t\u00a0\u2003", SONG],
    ["", SONG],
    ["con", "_con"],
    ["COM1", "_COM1"],
    ["Lpt9", "_Lpt9"],
    ["COM10", "COM10"],
    ["LPT0", "LPT0"],
    ["CON.txt", "CON.txt"],
    [" CON ", "_CON"],
    ["Hino.\t", "Hino."],
    [`Fim${".".repeat(300)}`, `Fim${".".repeat(44)}`],
    ["Ação de Graças – ao vivo", "Ação de Graças – ao vivo"],
  ])("%j gives %j", (title, stem) => {
    expect(safeExportName(title, SONG)).toBe(stem);
  });
});

describe("fitExportStem", () => {
  const bytes = (text: string) => new TextEncoder().encode(text).length;
  it.each([
    ["a short stem", "Santo", "Santo"],
    ["244 bytes", "a".repeat(244), "a".repeat(244)],
    ["245 bytes", "a".repeat(245), "a".repeat(244)],
    ["two-byte letters", "ç".repeat(150), "ç".repeat(122)],
    ["four-byte characters after an odd start", `a${"🎵".repeat(80)}`, `a${"🎵".repeat(60)}`],
  ])("%s fit with ' (1000).mp3' in 255 bytes, whole characters only", (_name, stem, fitted) => {
    expect(fitExportStem(stem)).toBe(fitted);
    expect(bytes(`${fitExportStem(stem)} (1000).mp3`)).toBeLessThanOrEqual(255);
  });
});

describe("ensureFfmpeg", () => {
  it("shares one command call while it runs and after it succeeded", async () => {
    const media = installFakeMediaHost();
    let calls = 0;
    let answer!: (path: string) => void;
    media.ensureFfmpeg = () => {
      calls++;
      return new Promise((r) => (answer = r));
    };
    const first = ensureFfmpeg();
    expect(ensureFfmpeg()).toBe(first);
    await vi.waitFor(() => expect(calls).toBe(1));
    answer("/bin/ffmpeg");
    expect(await first).toBe("/bin/ffmpeg");
    expect(await ensureFfmpeg()).toBe("/bin/ffmpeg");
    expect(calls).toBe(1);
  });

  it("passes the native message string on and calls the command again after a failure", async () => {
    const media = installFakeMediaHost();
    let calls = 0;
    media.ensureFfmpeg = () => {
      calls++;
      if (calls === 1) throw "falha de rede ao baixar ffmpeg: timeout";
      return "/bin/ffmpeg";
    };
    const failing = ensureFfmpeg();
    const sharing = ensureFfmpeg();
    await expect(failing).rejects.toBe("falha de rede ao baixar ffmpeg: timeout");
    await expect(sharing).rejects.toBe("falha de rede ao baixar ffmpeg: timeout");
    expect(await ensureFfmpeg()).toBe("/bin/ffmpeg");
    expect(calls).toBe(2);
  });
});

describe("exportSongToMp3 against a faked ffmpeg", () => {
  it("fails before resolving the download folder or installing ffmpeg when the song has no file", async () => {
    const media = installFakeMediaHost();
    await expect(exportSongToMp3(SONG, "Santo")).rejects.toThrow(
      "Arquivo de áudio não encontrado. Baixe a música primeiro.",
    );
    const cmds = media.host.calls.map((c) => c.cmd);
    expect(cmds).not.toContain("ensure_ffmpeg");
    expect(
      media.host.calls.some((c) => c.cmd === "plugin:path|resolve_directory" && c.args.directory === "Download"),
    ).toBe(false);
  });

  it("runs the encoder on the song file into the download folder, never replacing a file", async () => {
    const media = installFakeMediaHost();
    media.put(`${SONG}.m4a`);
    expect(await exportSongToMp3(SONG, "Santo: ao vivo")).toBe(`${DOWNLOAD_DIR}/Santo_ ao vivo.mp3`);
    expect(media.executed).toEqual([
      {
        program: "ffmpeg",
        args: [
          "-i",
          `${AUDIO_DIR}/${SONG}.m4a`,
          "-codec:a",
          "libmp3lame",
          "-qscale:a",
          "2",
          "-n",
          `${DOWNLOAD_DIR}/Santo_ ao vivo.mp3`,
        ],
      },
    ]);
  });

  it("reports the end of ffmpeg's error output and fails with the user's message", async () => {
    const media = installFakeMediaHost();
    media.put(`${SONG}.m4a`);
    media.onExecute = () => ({ code: 1, stderr: `${"e".repeat(520)}Invalid data found when processing input` });
    await expect(exportSongToMp3(SONG, "Santo")).rejects.toThrow(
      "Não foi possível exportar a música. Tente novamente.",
    );
    const stderr = `${"e".repeat(520)}Invalid data found when processing input`;
    expect(reportError).toHaveBeenCalledWith(new Error(`ffmpeg failed: ${stderr.slice(-500)}`), {
      feature: "export-mp3",
      step: "ffmpeg-failed",
    });

    media.onExecute = () => ({ code: null, stderr: "" });
    await expect(exportSongToMp3(SONG, "Santo")).rejects.toThrow(
      "Não foi possível exportar a música. Tente novamente.",
    );
    expect(vi.mocked(reportError).mock.calls[1][0]).toEqual(new Error("ffmpeg failed: "));
  });

  it("passes the installer's message string on without running ffmpeg", async () => {
    const media = installFakeMediaHost();
    media.put(`${SONG}.m4a`);
    media.ensureFfmpeg = () => {
      throw "hash do ffmpeg não bate";
    };
    await expect(exportSongToMp3(SONG, "Santo")).rejects.toBe("hash do ffmpeg não bate");
    expect(media.executed).toEqual([]);
  });
});

describe("exportSongToMp3 with Debian's ffmpeg", { timeout: 30_000 }, () => {
  it("adds (2), (3) to the name instead of overwriting an earlier export", async () => {
    const host = installFakeHost();
    const bin = path.join(host.folders.AppLocalData, "bin");
    const audio = path.join(host.folders.AppLocalData, "audio");
    mkdirSync(bin, { recursive: true });
    mkdirSync(audio, { recursive: true });
    mkdirSync(host.folders.Download, { recursive: true });
    symlinkSync("/usr/bin/ffmpeg", path.join(bin, "ffmpeg"));
    host.registerCommand("ensure_ffmpeg", () => path.join(bin, "ffmpeg"));
    execFileSync("ffmpeg", [
      "-v",
      "error",
      "-f",
      "lavfi",
      "-i",
      "sine=frequency=440:duration=1",
      path.join(audio, `${SONG}.wav`),
    ]);
    writeFileSync(path.join(host.folders.Download, "Santo (2).mp3"), "mine");

    const first = await exportSongToMp3(SONG, "Santo");
    const firstSize = statSync(first).size;
    const second = await exportSongToMp3(SONG, "Santo");
    expect([first, second]).toEqual([
      path.join(host.folders.Download, "Santo.mp3"),
      path.join(host.folders.Download, "Santo (3).mp3"),
    ]);
    expect(readdirSync(host.folders.Download).sort()).toEqual(["Santo (2).mp3", "Santo (3).mp3", "Santo.mp3"]);
    expect(statSync(first).size).toBe(firstSize);
    expect(statSync(path.join(host.folders.Download, "Santo (2).mp3")).size).toBe(4);
  });

  it("exports a song whose title is longer than a file name may be, twice", async () => {
    const host = installFakeHost();
    const bin = path.join(host.folders.AppLocalData, "bin");
    const audio = path.join(host.folders.AppLocalData, "audio");
    mkdirSync(bin, { recursive: true });
    mkdirSync(audio, { recursive: true });
    mkdirSync(host.folders.Download, { recursive: true });
    symlinkSync("/usr/bin/ffmpeg", path.join(bin, "ffmpeg"));
    host.registerCommand("ensure_ffmpeg", () => path.join(bin, "ffmpeg"));
    execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "sine=duration=1", path.join(audio, `${SONG}.wav`)]);
    // 300 characters, over 330 bytes.
    const title = "Canção de louvor ".repeat(17).slice(0, 300);
    const first = await exportSongToMp3(SONG, title);
    const second = await exportSongToMp3(SONG, title);
    const names = readdirSync(host.folders.Download).sort();
    expect(names).toEqual([path.basename(first), path.basename(second)].sort());
    expect(path.basename(second)).toBe(path.basename(first).replace(/\.mp3$/, " (2).mp3"));
    expect(title.startsWith(path.basename(first).slice(0, -4))).toBe(true);
  });
});
