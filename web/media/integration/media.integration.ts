// The media pipeline with real programs: the compiled yt-dlp stand-in and Debian's ffmpeg run
// through the fake host's shell (Node's child_process), the video site's pages come from the
// backend stand-in, and durations land in the local mirror and on the stand-in.
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { beforeAll, describe, expect, inject, it, vi } from "vitest";

// Read when the modules load: the video site's base address and the stand-in's address for the
// fake yt-dlp's stream links.
const backendUrl = inject("backendUrl");
process.env.VITE_VIDEO_SITE_BASE = `${backendUrl}/videosite`;
process.env.HYM_FAKE_MEDIA_BASE = backendUrl;

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");

type Media = typeof import("../index");
let media: Media;
let audioDir: string;

beforeAll(async () => {
  await import("../../test/fake-host/http");
  await import("../../test/fake-host/shell");
  const { installFakeHost } = await import("../../test/fake-host");
  const host = installFakeHost();
  execFileSync("bash", [path.join(repo, "tests/fakes/install.sh"), host.folders.AppLocalData]);
  host.registerCommand("ensure_yt_dlp", () => path.join(host.folders.AppLocalData, "bin", "yt-dlp"));
  host.registerCommand("ensure_ffmpeg", () => path.join(host.folders.AppLocalData, "bin", "ffmpeg"));
  audioDir = path.join(host.folders.AppLocalData, "audio");
  media = await import("../index");
}, 120_000);

describe("video lookup against the stand-in's pages", () => {
  it("reads a link's title from oEmbed, and from yt-dlp when oEmbed refuses", async () => {
    expect(await media.fetchYoutubeMetadata("youtu.be/GrandeSenh1")).toEqual({
      title: "Grande é o Senhor (ao vivo)",
      artist: "Ministério Fonte",
      thumbnail_url: "https://i.ytimg.com/vi/GrandeSenh1/mqdefault.jpg",
      duration_seconds: 0,
      normalizedUrl: "https://youtu.be/GrandeSenh1",
    });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(await media.fetchYoutubeMetadata("https://www.youtube.com/watch?v=Privado0001")).toMatchObject({
      title: "Título de Privado0001",
      artist: "Canal Falso",
      duration_seconds: 213,
    });
  });

  it("searches the results page, and the yt-dlp search when the page has no usable video", async () => {
    expect((await media.searchYoutube("louvor")).map((r) => r.id)).toEqual([
      "GrandeSenh1",
      "SantoSanto1",
      "Aleluia_-01",
      "Digno-E-o01",
      "ComoEBom001",
    ]);
    expect((await media.searchYoutube("sem videos")).map((r) => [r.id, r.duration])).toEqual([
      ["BuscaUm0001", 275],
      ["BuscaDois01", 61],
      ["BuscaTres01", 3723],
    ]);
  });

  it("gives a preview address that the stand-in serves in ranges", async () => {
    const address = await media.getPreviewUrl("GrandeSenh1");
    expect(address).toBe(`${backendUrl}/videosite/media/GrandeSenh1.m4a`);
    const head = await fetch(address, { headers: { Range: "bytes=0-1023" } });
    expect(head.status).toBe(206);
    expect(head.headers.get("content-range")).toMatch(/^bytes 0-1023\/\d+$/);
    expect(
      Buffer.from(await head.arrayBuffer())
        .subarray(4, 8)
        .toString(),
    ).toBe("ftyp");
  });
});

describe("downloads with the yt-dlp stand-in", () => {
  const files = () => (existsSync(audioDir) ? readdirSync(audioDir).sort() : []);

  it("downloads a song through the queue and measures its length with ffmpeg", async () => {
    const id = "0b9c7e1a-4f5d-4c2b-9a8e-000000000001";
    const completed: string[] = [];
    const off = media.useDownloadQueueStore.getState().subscribeCompleted((songId) => completed.push(songId));
    const progress: number[] = [];
    const unsubscribe = media.useDownloadQueueStore.subscribe((s) => {
      const entry = s.byId.get(id);
      if (entry) progress.push(entry.progress);
    });
    media.useDownloadQueueStore.getState().enqueue(id, "https://www.youtube.com/watch?v=okVideo0001", "Santo");
    await vi.waitFor(() => expect(completed).toEqual([id]), { timeout: 20_000 });
    off();
    unsubscribe();
    expect(files()).toEqual([`${id}.m4a`]);
    expect(Math.max(...progress)).toBeGreaterThan(0.5);
    expect(await media.isDownloaded(id)).toBe(true);
    const seconds = await media.probeDuration(path.join(audioDir, `${id}.m4a`));
    expect(seconds).toBeGreaterThan(5.9);
    expect(seconds).toBeLessThan(6.1);
  });

  it("removes the entry and the partial file when a running download is cancelled", async () => {
    const id = "0b9c7e1a-4f5d-4c2b-9a8e-000000000002";
    const queue = media.useDownloadQueueStore;
    queue.getState().enqueue(id, "https://youtu.be/hangVideo01", "Trava");
    await vi.waitFor(() => expect(files()).toContain(`${id}.m4a.part`), { timeout: 20_000 });
    queue.getState().cancel(id);
    expect(queue.getState().byId.has(id)).toBe(false);
    await vi.waitFor(() => expect(files().filter((f) => f.startsWith(id))).toEqual([]), { timeout: 10_000 });
  });
});
