import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const deps = vi.hoisted(() => ({
  rows: [] as Record<string, unknown>[],
  select: vi.fn(),
  reportError: vi.fn(),
  findSongFile: vi.fn(),
  uploadSongToCloud: vi.fn(),
  setBackupStatus: vi.fn(),
}));
vi.mock("../core", () => ({
  getDatabase: async () => ({ select: deps.select }),
  reportError: deps.reportError,
  getLastSync: async () => null,
  isPermissionRefusal: () => false,
}));
vi.mock("../media", () => ({ findSongFile: deps.findSongFile, isLosslessExt: (ext: string) => ext === "wav" }));
vi.mock("./backupStatus", () => ({ uploadSongToCloud: deps.uploadSongToCloud, setBackupStatus: deps.setBackupStatus }));
vi.mock("./cloudStorageClient", () => ({ getQuota: vi.fn(async () => ({ total: 100, used: 10, available: 90 })) }));

import {
  BACKUP_BACKOFF_MS,
  BACKUP_INTERVAL_MS,
  getBackoff,
  resetBackupWorkerForTests,
  runBackupPass,
  startBackupWorker,
  stopBackupWorker,
} from "./backupWorker";
import {
  getInitialBackupProgress,
  runInitialBackup,
  subscribeInitialBackup,
  type InitialBackupProgress,
} from "./initialBackup";
import { useCloudStorageStore, type CloudStatus } from "./useCloudStorageStore";

const song = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  title: id,
  artist: null,
  backup_status: "pending",
  original_format: "mp3",
  cloud_file_id: null,
  ...extra,
});
const edge = (message: string, code?: string) => Object.assign(new Error(message), code ? { code } : {});

beforeEach(() => {
  resetBackupWorkerForTests();
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2026-03-01T10:00:00Z"));
  deps.rows = [];
  deps.select.mockReset().mockImplementation(async () => deps.rows);
  deps.reportError.mockReset();
  deps.findSongFile.mockReset().mockImplementation(async (id: string) => `/data/audio/${id}.mp3`);
  deps.uploadSongToCloud.mockReset().mockResolvedValue(undefined);
  deps.setBackupStatus.mockReset().mockResolvedValue(undefined);
  useCloudStorageStore.setState({ status: "connected" });
});
afterEach(() => {
  resetBackupWorkerForTests();
  vi.useRealTimers();
});

describe("backup pass", () => {
  it("waits 1, 2, 4, 8, 15, 30 and 30 minutes after passing failures in a row", async () => {
    deps.rows = [song("s1")];
    deps.uploadSongToCloud.mockRejectedValue(new Error("Upload failed after 5 retries (status 503)"));
    const waits: number[] = [];
    for (let attempt = 1; attempt <= 7; attempt++) {
      await runBackupPass("org", "connected");
      const entry = getBackoff("s1")!;
      expect(entry.attempts).toBe(attempt);
      const wait = entry.nextRetryAt - Date.now();
      waits.push(wait);
      // Not tried again before its time…
      vi.setSystemTime(entry.nextRetryAt - 1);
      await runBackupPass("org", "connected");
      expect(deps.uploadSongToCloud).toHaveBeenCalledTimes(attempt);
      vi.setSystemTime(entry.nextRetryAt);
    }
    expect(waits).toEqual([...BACKUP_BACKOFF_MS, BACKUP_BACKOFF_MS[5]]);
    expect(deps.reportError).toHaveBeenLastCalledWith(
      expect.anything(),
      expect.objectContaining({
        feature: "cloud-backup",
        step: "run-pass-upload",
        extras: expect.objectContaining({ transient: true, attempts: 7 }),
      }),
    );
  });

  it("a refusal that does not pass is not tried again in this page life; a success clears a wait", async () => {
    deps.rows = [song("s1"), song("s2")];
    deps.uploadSongToCloud.mockImplementation(async ({ songId }: { songId: string }) => {
      if (songId === "s1") throw new Error("Upload failed: 404 gone");
    });
    await runBackupPass("org", "connected");
    vi.setSystemTime(Date.now() + 24 * 3600_000);
    await runBackupPass("org", "connected");
    expect(deps.uploadSongToCloud.mock.calls.map(([r]) => r.songId)).toEqual(["s1", "s2", "s2"]);
    expect(getBackoff("s1")).toMatchObject({ permanent: true, attempts: 0 });
    expect(getBackoff("s2")).toBeUndefined();
  });

  it("a refused grant ends the pass at that song and marks the account expired", async () => {
    deps.rows = [song("s1"), song("s2"), song("s3")];
    deps.uploadSongToCloud.mockImplementation(async ({ songId }: { songId: string }) => {
      if (songId === "s2") throw edge("whatever", "invalid_grant");
    });
    await runBackupPass("org", "connected");
    expect(deps.uploadSongToCloud).toHaveBeenCalledTimes(2);
    expect(useCloudStorageStore.getState().status).toBe("token_expired");
    expect(getBackoff("s2")).toBeUndefined();
    expect(deps.reportError).not.toHaveBeenCalled();
  });

  it("songs with a cloud file are only marked, songs without a file are skipped silently", async () => {
    deps.rows = [song("s1", { cloud_file_id: "cf", backup_status: "failed" }), song("s2")];
    deps.findSongFile.mockResolvedValue(null);
    await runBackupPass("org", "connected");
    expect(deps.setBackupStatus).toHaveBeenCalledWith("s1", "uploaded");
    expect(deps.uploadSongToCloud).not.toHaveBeenCalled();
    expect(deps.reportError).not.toHaveBeenCalled();
  });

  it("songs refused for a full drive go up again once the cloud status changes", async () => {
    deps.rows = [song("s1")];
    deps.uploadSongToCloud.mockRejectedValueOnce(edge("The cloud storage account is full", "quota_exceeded"));
    startBackupWorker("org", { status: "connected" });
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(BACKUP_INTERVAL_MS);
    expect(deps.uploadSongToCloud).toHaveBeenCalledTimes(1);
    // The shell restarts the worker when the status changes (here to "quota_full").
    stopBackupWorker();
    startBackupWorker("org", { status: "quota_full" });
    await vi.advanceTimersByTimeAsync(0);
    expect(deps.uploadSongToCloud).toHaveBeenCalledTimes(2);
    expect(getBackoff("s1")).toBeUndefined();
  });

  it("ticks every five minutes with the status of that moment, reading nothing while it is unusable", async () => {
    const holder: { status: CloudStatus } = { status: "token_expired" };
    startBackupWorker("org", holder);
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    expect(deps.select).not.toHaveBeenCalled();
    holder.status = "connected";
    await vi.advanceTimersByTimeAsync(5 * 60_000 - 1);
    expect(deps.select).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    const perPass = deps.select.mock.calls.length;
    expect(perPass).toBeGreaterThan(0);
    startBackupWorker("org", { status: "token_expired" }); // a second start changes nothing
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    expect(deps.select).toHaveBeenCalledTimes(2 * perPass);
    stopBackupWorker();
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    expect(deps.select).toHaveBeenCalledTimes(2 * perPass);
  });

  it("offline, a pass only says so", async () => {
    const online = vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    await runBackupPass("org", "connected");
    expect(info).toHaveBeenCalledWith("[sync-worker] pulando pass — offline");
    expect(deps.select).not.toHaveBeenCalled();
    online.mockRestore();
    info.mockRestore();
  });
});

describe("initial backup", () => {
  it("keeps three uploads going, counts successes and failures, and notifies each change", async () => {
    deps.rows = Array.from({ length: 10 }, (_, i) => song(`s${i}`));
    let running = 0;
    let most = 0;
    deps.uploadSongToCloud.mockImplementation(async ({ songId }: { songId: string }) => {
      running += 1;
      most = Math.max(most, running);
      await new Promise((resolve) => setTimeout(resolve, 10));
      running -= 1;
      if (songId === "s4") throw new Error("Upload failed: 400 bad");
    });
    const seen: InitialBackupProgress[] = [];
    const stop = subscribeInitialBackup((p) => seen.push(p));
    const run = runInitialBackup("org");
    await vi.advanceTimersByTimeAsync(100);
    await run;
    stop();
    expect(most).toBe(3);
    expect(getInitialBackupProgress()).toEqual({ total: 10, uploaded: 9, failed: 1, inProgress: false });
    expect(seen).toHaveLength(1 + 1 + 10 + 1);
  });

  it("a refused grant drops the rest of the queue and marks the account expired", async () => {
    deps.rows = Array.from({ length: 5 }, (_, i) => song(`s${i}`));
    deps.uploadSongToCloud.mockImplementation(async ({ songId }: { songId: string }) => {
      await new Promise((resolve) => setTimeout(resolve, songId === "s0" ? 1 : 10));
      if (songId === "s0") throw edge("x", "invalid_grant");
    });
    const run = runInitialBackup("org");
    await vi.advanceTimersByTimeAsync(100);
    await run;
    const progress = getInitialBackupProgress();
    expect(progress.total).toBe(5);
    expect(progress.uploaded + progress.failed).toBeLessThanOrEqual(2);
    expect(deps.uploadSongToCloud).toHaveBeenCalledTimes(3);
    expect(useCloudStorageStore.getState().status).toBe("token_expired");
  });

  it("with nothing to upload it notifies the start and the end only", async () => {
    deps.rows = [song("s1", { cloud_file_id: "cf" })];
    const seen: InitialBackupProgress[] = [];
    const stop = subscribeInitialBackup((p) => seen.push(p));
    await runInitialBackup("org");
    stop();
    stop();
    expect(seen).toEqual([
      { total: 0, uploaded: 0, failed: 0, inProgress: true },
      { total: 0, uploaded: 0, failed: 0, inProgress: false },
    ]);
  });
});
