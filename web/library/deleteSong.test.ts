import { describe, expect, it, vi } from "vitest";
import {
  DELETE_FAILED,
  DELETE_FORBIDDEN,
  DELETE_OFFLINE,
  deleteSongFromLibrary,
  type DeleteSongDeps,
} from "./deleteSong";

function makeDeps(answer: { data: unknown; error: unknown } | Error, overrides: Partial<DeleteSongDeps> = {}) {
  const calls: string[] = [];
  const deps: DeleteSongDeps = {
    callDeleteSong: async () => {
      calls.push("rpc");
      if (answer instanceof Error) throw answer;
      return answer;
    },
    deleteLocalRow: async () => void calls.push("local-row"),
    deleteSongFile: async () => void calls.push("file"),
    deleteCloudFile: async () => void calls.push("cloud"),
    syncOrganization: async () => void calls.push("sync"),
    bumpLibrary: () => void calls.push("bump"),
    stopIfCurrent: () => void calls.push("stop"),
    orgId: () => "org-1",
    report: vi.fn(),
    ...overrides,
  };
  return { deps, calls };
}

const song = { id: "s1", cloud_file_id: "cf1" };

describe("deleting a song from the library", () => {
  it.each([
    // [backend answer, the message it fails with (null: deleted), reported step]
    [{ data: { ok: true }, error: null }, null, null],
    [{ data: { ok: false, error: "not_found" }, error: null }, null, null],
    [{ data: { ok: false, error: "forbidden" }, error: null }, DELETE_FORBIDDEN, null],
    [{ data: { ok: false, error: "invalid_code" }, error: null }, DELETE_FAILED, "delete-bad-envelope"],
    [{ data: null, error: null }, DELETE_FAILED, "delete-bad-envelope"],
    [{ data: "ok", error: null }, DELETE_FAILED, "delete-bad-envelope"],
    [{ data: null, error: { message: "boom", code: "XX000" } }, DELETE_FAILED, "delete-rpc"],
    [new Error("network down"), DELETE_FAILED, "delete-rpc"],
  ])("answer %j", async (answer, message, step) => {
    const { deps, calls } = makeDeps(answer);
    const run = deleteSongFromLibrary(song, { online: true, downloaded: true }, deps);
    if (message) {
      await expect(run).rejects.toThrow(message);
      expect(calls).toEqual(["stop", "rpc"]);
    } else {
      await run;
      expect(calls).toEqual(["stop", "rpc", "local-row", "file", "cloud", "sync", "bump"]);
    }
    if (step)
      expect(deps.report).toHaveBeenCalledWith(
        expect.anything(),
        expect.objectContaining({ feature: "song-card", step }),
      );
    else expect(deps.report).not.toHaveBeenCalled();
  });

  it("offline sends nothing", async () => {
    const { deps, calls } = makeDeps({ data: { ok: true }, error: null });
    await expect(deleteSongFromLibrary(song, { online: false, downloaded: true }, deps)).rejects.toThrow(
      DELETE_OFFLINE,
    );
    expect(calls).toEqual([]);
  });

  it("after the backend deleted it, a failing file or cloud removal still removes the local row and refreshes", async () => {
    const { deps, calls } = makeDeps(
      { data: { ok: true }, error: null },
      {
        deleteSongFile: async () => Promise.reject(new Error("busy")),
        deleteCloudFile: async () => Promise.reject(new Error("drive")),
      },
    );
    await deleteSongFromLibrary(song, { online: true, downloaded: true }, deps);
    await Promise.resolve();
    expect(calls).toEqual(["stop", "rpc", "local-row", "sync", "bump"]);
    const steps = (deps.report as ReturnType<typeof vi.fn>).mock.calls.map((call) => call[1].step);
    expect(steps.sort()).toEqual(["delete-drive-file", "delete-local-file"]);
  });

  it("a song that is not on the device and has no cloud copy only loses its row; without an organisation no pass runs", async () => {
    const { deps, calls } = makeDeps({ data: { ok: true }, error: null }, { orgId: () => null });
    await deleteSongFromLibrary({ id: "s2", cloud_file_id: null }, { online: true, downloaded: false }, deps);
    expect(calls).toEqual(["stop", "rpc", "local-row", "bump"]);
  });
});
