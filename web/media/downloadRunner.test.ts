import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { reportError } from "../core";
import { DOWNLOAD_TIME_LIMIT_MS, startDownload } from "./downloadRunner";
import { AUDIO_DIR, installFakeMediaHost, type FakeMediaHost } from "./testing/fakeMediaHost";

vi.mock("../core", async (original) => ({ ...(await original<typeof import("../core")>()), reportError: vi.fn() }));

const SONG = "0b9c7e1a-4f5d-4c2b-9a8e-1d2c3b4a5f60";
const URL = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";

let media: FakeMediaHost;
const flush = () => vi.advanceTimersByTimeAsync(0);

/** Starts a download and waits until its child has been spawned. */
async function started(url = URL) {
  const progress: number[] = [];
  const handle = startDownload(SONG, url, (f) => progress.push(f));
  const outcome = handle.promise.then(
    (path) => ({ path, error: null as string | null }),
    (e: unknown) => ({ path: null, error: e instanceof Error ? e.message : String(e) }),
  );
  await flush();
  return { handle, progress, outcome, child: media.children.at(-1)! };
}

beforeEach(() => {
  vi.useFakeTimers();
  media = installFakeMediaHost();
  vi.mocked(reportError).mockClear();
});
afterEach(() => vi.useRealTimers());

describe("starting yt-dlp", () => {
  it("creates the audio folder, installs yt-dlp first and passes the address after the end of options", async () => {
    const { child } = await started();
    const calls = media.host.calls.map((c) => c.cmd);
    expect(calls.indexOf("plugin:fs|mkdir")).toBeLessThan(calls.indexOf("ensure_yt_dlp"));
    expect(calls.indexOf("ensure_yt_dlp")).toBeLessThan(calls.indexOf("plugin:shell|spawn"));
    expect(media.host.calls.find((c) => c.cmd === "plugin:fs|mkdir")?.args).toMatchObject({
      path: AUDIO_DIR,
      options: { recursive: true },
    });
    expect(child.program).toBe("yt-dlp");
    expect(child.args).toEqual([
      "--no-playlist",
      "-f",
      "bestaudio[ext=m4a]/bestaudio",
      "--newline",
      "--socket-timeout",
      "10",
      "-o",
      `${AUDIO_DIR}/${SONG}.%(ext)s`,
      "--",
      URL,
    ]);
  });

  it.each([
    ["an option", "--exec=touch /tmp/owned", "URL inválida. Cole o link completo do YouTube."],
    ["an uploaded song's address", "local://upload/1767225600000", "URL inválida: apenas links do YouTube são aceitos"],
    ["another site", "https://example.com/watch?v=dQw4w9WgXcQ", "URL inválida: apenas links do YouTube são aceitos"],
  ])("refuses a stored address that is %s, before anything runs", async (_what, url, message) => {
    const { outcome } = await started(url);
    expect((await outcome).error).toBe(message);
    expect(media.children).toHaveLength(0);
    expect(media.host.calls.map((c) => c.cmd)).not.toContain("ensure_yt_dlp");
  });

  it("fails with the installer's own message and starts nothing, removing nothing", async () => {
    media.put(`${SONG}.m4a.part`);
    media.ensureYtDlp = () => {
      throw "falha de rede ao baixar yt-dlp: Could not resolve host";
    };
    const { outcome } = await started();
    expect((await outcome).error).toBe("falha de rede ao baixar yt-dlp: Could not resolve host");
    expect(media.children).toHaveLength(0);
    expect(media.audio).toEqual([`${SONG}.m4a.part`]);
    expect(reportError).not.toHaveBeenCalled();
  });
});

describe("progress", () => {
  it("climbs the curve without percentages and never passes 0.5", async () => {
    const { progress } = await started();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(progress.at(-1)).toBeCloseTo(0.491, 2);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(Math.max(...progress)).toBeLessThan(0.5);
    expect(progress.every((v, i) => i === 0 || v >= progress[i - 1])).toBe(true);
  });

  it("follows yt-dlp's percentages above the curve, holds at 0.99 and reports 1 on success", async () => {
    const { progress, child, outcome } = await started();
    await vi.advanceTimersByTimeAsync(300);
    child.stdout("[download]  45.3% of 3.21MiB at 1.2MiB/s ETA 00:01");
    expect(progress.at(-1)).toBeCloseTo(0.453, 6);
    child.stdout("[download] 100% of 3.21MiB");
    await vi.advanceTimersByTimeAsync(600);
    expect(progress.at(-1)).toBe(0.99);
    media.put(`${SONG}.m4a`);
    child.close(0);
    expect(await outcome).toEqual({ path: `${AUDIO_DIR}/${SONG}.m4a`, error: null });
    expect(progress.at(-1)).toBe(1);
  });

  it("keeps the curve's value when a percentage is below it, and reports on every tick", async () => {
    const { progress, child } = await started();
    await vi.advanceTimersByTimeAsync(5_000);
    const before = progress.length;
    child.stdout("[download]  10.0%");
    expect(progress.length).toBe(before + 1);
    expect(progress.at(-1)).toBeCloseTo(0.432, 2);
    child.stdout("[info] no percentage here");
    expect(progress.length).toBe(before + 1);
    await vi.advanceTimersByTimeAsync(150);
    expect(progress.length).toBe(before + 2);
  });
});

describe("how a run ends", () => {
  it("fails without clean-up and reports when yt-dlp exits 0 but no song file is there", async () => {
    const { child, outcome } = await started();
    media.put(`${SONG}.m4a.part`);
    child.close(0);
    expect((await outcome).error).toBe("Falha ao baixar o áudio. Tente novamente.");
    expect(media.audio).toEqual([`${SONG}.m4a.part`]);
    expect(reportError).toHaveBeenCalledWith(new Error("Arquivo final não encontrado após download yt-dlp"), {
      feature: "yt-dlp",
      step: "download-missing-file",
    });
  });

  it("reports the exit code with the log's last 500 characters and removes the song's files on a failed exit", async () => {
    const { child, outcome } = await started();
    media.put(`${SONG}.m4a.part`, `${SONG}.m4a`, "other.m4a");
    child.stdout("x".repeat(600));
    child.stderr("ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm your age");
    child.close(1);
    expect((await outcome).error).toBe("Falha ao baixar o áudio. Tente novamente.");
    expect(media.audio).toEqual(["other.m4a"]);
    const [error, context] = vi.mocked(reportError).mock.calls[0];
    const log = `${"x".repeat(600)}\nERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm your age\n`;
    expect((error as Error).message).toBe(`yt-dlp saiu com código 1: ${log.slice(-500)}`);
    expect(context).toEqual({ feature: "yt-dlp", step: "download-nonzero-exit", extras: { code: 1 } });
  });

  it("fails with the child's error text and leaves its files alone", async () => {
    const { child, outcome } = await started();
    media.put(`${SONG}.m4a.part`);
    child.error("broken pipe");
    expect((await outcome).error).toBe("Não foi possível iniciar o download: broken pipe");
    expect(reportError).toHaveBeenCalledWith("broken pipe", { feature: "yt-dlp", step: "spawn-process" });
    expect(media.audio).toEqual([`${SONG}.m4a.part`]);
  });

  it("fails with the shell's refusal when the spawn is refused", async () => {
    media.refuseSpawn = "program not allowed on the configured shell scope: yt-dlp";
    const { outcome } = await started();
    expect((await outcome).error).toBe(
      "Não foi possível iniciar o download: program not allowed on the configured shell scope: yt-dlp",
    );
    expect(reportError).toHaveBeenCalledWith("program not allowed on the configured shell scope: yt-dlp", {
      feature: "yt-dlp",
      step: "spawn-rejected",
    });
  });

  it("ends a child that runs past three minutes, removes its files and ignores its later close", async () => {
    const { child, outcome, progress } = await started();
    media.put(`${SONG}.m4a.part`);
    for (let s = 0; s < 170; s += 10) {
      child.stdout(`[download]  ${s / 2}.0%`);
      await vi.advanceTimersByTimeAsync(10_000);
    }
    await vi.advanceTimersByTimeAsync(DOWNLOAD_TIME_LIMIT_MS - 170_000);
    expect(child.killed).toBe(true);
    expect((await outcome).error).toBe("O download demorou demais. Verifique sua conexão e tente novamente.");
    expect(media.audio).toEqual([]);
    const reported = progress.length;
    media.put(`${SONG}.m4a`);
    child.close(0);
    child.close(null);
    await flush();
    expect(progress.length).toBe(reported);
    // The late close is reported as a failed exit and cleaned up once more, without changing the result.
    expect(vi.mocked(reportError).mock.calls.map((c) => c[1]?.step)).toEqual(["download-nonzero-exit"]);
    expect(media.audio).toEqual([]);
    expect((await outcome).error).toBe("O download demorou demais. Verifique sua conexão e tente novamente.");
  });
});

describe("cancel", () => {
  it("ends a child whose spawn had not answered yet, once it answers, and fails with canceled after the clean-up", async () => {
    media.holdSpawn = true;
    const { handle, outcome } = await started();
    handle.cancel();
    media.releaseSpawns();
    await flush();
    const child = media.children[0];
    expect(child.killed).toBe(true);
    media.put(`${SONG}.m4a.part`);
    child.close(null);
    expect((await outcome).error).toBe("canceled");
    expect(media.audio).toEqual([]);
    expect(reportError).not.toHaveBeenCalled();
  });

  it("does not change a run whose child already exited with success", async () => {
    const { handle, child, outcome } = await started();
    media.put(`${SONG}.m4a`);
    child.close(0);
    handle.cancel();
    expect((await outcome).path).toBe(`${AUDIO_DIR}/${SONG}.m4a`);
  });

  it("never lets an older run's late clean-up remove a newer run's files of the same song", async () => {
    const first = await started();
    first.handle.cancel();
    expect(first.child.killed).toBe(true);
    const second = await started();
    media.put(`${SONG}.m4a.part`);
    first.child.close(null);
    expect((await first.outcome).error).toBe("canceled");
    expect(media.audio).toEqual([`${SONG}.m4a.part`]);
    second.child.close(1);
    await second.outcome;
    expect(media.audio).toEqual([]);
  });
});
