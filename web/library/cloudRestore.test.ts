// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { CloudDownloadRequest } from "../cloud";

const fakes = vi.hoisted(() => ({
  enqueue: vi.fn(),
  toastError: vi.fn(),
  toastSuccess: vi.fn(),
  reportError: vi.fn(),
}));
vi.mock("../core", () => ({ getCurrentOrgId: () => "org-1", reportError: fakes.reportError }));
vi.mock("../media", () => ({ useDownloadQueueStore: { getState: () => ({ enqueue: fakes.enqueue }) } }));
vi.mock("../shell", () => ({ toastError: fakes.toastError, toastSuccess: fakes.toastSuccess }));
vi.mock("./cloudServices", () => ({ cloudServices: { downloadSongFromCloud: null } }));

const { cloudServices } = await import("./cloudServices");
const { fetchSongFile, subscribeRestored, useCloudRestoreStore } = await import("./cloudRestore");

function song(id: string, source: "youtube" | "upload", cloud: string | null) {
  return {
    id,
    title: `T-${id}`,
    source,
    youtube_url: source === "youtube" ? `https://v.example/${id}` : "",
    cloud_file_id: cloud,
    cloud_file_hash: cloud ? "ab".repeat(32) : null,
    cloud_file_size: cloud ? 4096 : null,
    original_format: source === "upload" ? "wav" : null,
  };
}

describe("fetching a missing song", () => {
  let requests: CloudDownloadRequest[];
  let finish: Map<string, (ok: boolean) => void>;
  beforeEach(() => {
    vi.clearAllMocks();
    requests = [];
    finish = new Map();
    cloudServices.downloadSongFromCloud = (request) => {
      requests.push(request);
      return new Promise((resolve, reject) =>
        finish.set(request.songId, (ok) => (ok ? resolve(`/audio/${request.songId}.wav`) : reject(new Error("403")))),
      );
    };
  });

  it.each([
    ["a linked song, with or without a cloud copy, goes to the download queue", song("y", "youtube", "cf"), "queue"],
    ["an uploaded song with a cloud copy is restored from it", song("u", "upload", "cf-u"), "cloud"],
    ["an uploaded song without a cloud copy is left alone", song("n", "upload", null), "nothing"],
  ])("%s", async (_name, entry, road) => {
    const restore = fetchSongFile(entry);
    await Promise.resolve();
    expect(fakes.enqueue.mock.calls).toEqual(road === "queue" ? [[entry.id, entry.youtube_url, entry.title]] : []);
    expect(requests.map((r) => r.songId)).toEqual(road === "cloud" ? [entry.id] : []);
    if (road === "cloud") {
      expect(requests[0]).toMatchObject({ orgId: "org-1", cloudFileId: "cf-u", ext: "wav", expectedSize: 4096 });
      finish.get(entry.id)!(true);
      expect(await restore).toBe(true);
    } else {
      expect(restore).toBeNull();
    }
  });

  it("restores one song at a time, once per song, shows its progress and tells the cards when it is there", async () => {
    const restored: string[] = [];
    const stop = subscribeRestored((id) => restored.push(id));
    const first = fetchSongFile(song("u1", "upload", "c1"))!;
    const again = fetchSongFile(song("u1", "upload", "c1"))!;
    const second = fetchSongFile(song("u2", "upload", "c2"))!;
    expect(again).toBe(first);
    await vi.waitFor(() => expect(requests.map((r) => r.songId)).toEqual(["u1"]));
    expect([...useCloudRestoreStore.getState().progress.keys()]).toEqual(["u1", "u2"]);
    requests[0].onProgress?.({ downloaded: 2048, total: 4096, pct: 50 });
    expect(useCloudRestoreStore.getState().progress.get("u1")).toBe(50);

    finish.get("u1")!(false);
    expect(await first).toBe(false);
    expect(fakes.toastError).toHaveBeenCalledWith("Não foi possível baixar do Drive. Tente novamente.");
    await vi.waitFor(() => expect(requests.map((r) => r.songId)).toEqual(["u1", "u2"]));
    finish.get("u2")!(true);
    expect(await second).toBe(true);
    expect(restored).toEqual(["u2"]);
    expect(useCloudRestoreStore.getState().progress.size).toBe(0);
    expect(fakes.enqueue).not.toHaveBeenCalled();
    stop();
  });
});
