// Cloud backup against the backend stand-in and its fake storage provider: connecting by the
// consent page, chunked uploads, "already stored", verified restores on another data folder,
// a refused grant and a full drive.
import "../test/fake-host/http";
import { createHash, randomBytes } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { getDatabase, supabase, syncOrganization } from "../core";
import { resetDatabaseForTests } from "../core/database";
import { addSong, newOrg, otherUser, serviceClient, signUpApp } from "../core/integration/support";
import { currentFakeHost, installFakeHost, type CommandHandler, type FakeHost } from "../test/fake-host";
import { setBackupStatus, uploadSongToCloud } from "./backupStatus";
import {
  resetBackupWorkerForTests,
  runBackupPass,
  getBackoff,
  startBackupWorker,
  stopBackupWorker,
} from "./backupWorker";
import { initOAuth } from "./cloudStorageClient";
import { downloadSongFromCloud } from "./cloudDownload";
import { parseDeepLink } from "./deepLinks";
import { installCloudCommands } from "./testing/fakeCloudCommands";
import { useCloudStorageStore } from "./useCloudStorageStore";

let orgId: string;
let ownerId: string;
let firstRoot: string;

const sha256 = (bytes: Uint8Array) => createHash("sha256").update(bytes).digest("hex");

function setUpHost(root?: string): FakeHost {
  const host = installFakeHost(root ? { root } : {});
  resetDatabaseForTests();
  installCloudCommands(host);
  return host;
}

function audioDir(host = currentFakeHost()): string {
  const dir = path.join(host.folders.AppLocalData, "audio");
  mkdirSync(dir, { recursive: true });
  return dir;
}

function writeSongFile(songId: string, bytes: Uint8Array, ext = "mp3"): string {
  const file = path.join(audioDir(), `${songId}.${ext}`);
  writeFileSync(file, bytes);
  return file;
}

async function localSong(songId: string) {
  const db = await getDatabase();
  const rows = await db.select<
    {
      backup_status: string;
      cloud_file_id: string | null;
      cloud_file_size: number | null;
      cloud_file_hash: string | null;
    }[]
  >("SELECT backup_status, cloud_file_id, cloud_file_size, cloud_file_hash FROM songs WHERE id = ?", [songId]);
  return rows[0];
}

/** Wraps the HTTP plugin's fetch command for one test, to see or change what goes out. */
function interceptFetch(
  wrap: (
    args: Record<string, unknown>,
    body: Uint8Array | undefined,
    pass: CommandHandler,
    ctx: Parameters<CommandHandler>[1],
  ) => unknown,
) {
  const handlers = currentFakeHost().bridge.handlers;
  const original = handlers.get("plugin:http|fetch")!;
  handlers.set("plugin:http|fetch", (args, ctx) => wrap(args, ctx.body, original, ctx));
  return () => void handlers.set("plugin:http|fetch", original);
}

const headerOf = (args: Record<string, unknown>, name: string) =>
  ((args.headers as [string, string][]) ?? []).find(([key]) => key.toLowerCase() === name.toLowerCase())?.[1];

// Answers with the status of its path and the JSON of its "body" parameter.
let answerServer = "";
let server: Server;

beforeAll(async () => {
  server = createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    res.writeHead(Number(url.pathname.slice(1)), { "Content-Type": "application/json" });
    res.end(url.searchParams.get("body") ?? "{}");
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  answerServer = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  firstRoot = setUpHost().folders.root;
  ownerId = (await signUpApp()).id;
  orgId = await newOrg(supabase, ownerId);
  await syncOrganization(orgId);
  await useCloudStorageStore.getState().refreshAccount(orgId);
  expect(useCloudStorageStore.getState().status).toBe("disconnected");

  // The consent page agrees at once; its redirect leads to the edge function, which answers
  // with the application's deep link.
  const { authUrl } = await initOAuth(orgId);
  const consent = await fetch(authUrl, { redirect: "manual" });
  const callback = await fetch(consent.headers.get("location")!, { redirect: "manual" });
  const action = parseDeepLink(callback.headers.get("location") ?? "");
  expect(action).toEqual({ kind: "oauth-success", orgId });
  await syncOrganization(orgId);
  await useCloudStorageStore.getState().refreshAccount(orgId);
  expect(useCloudStorageStore.getState().status).toBe("connected");
});
afterAll(async () => {
  resetBackupWorkerForTests();
  server.close();
  await supabase.removeAllChannels();
});

describe("cloud backup against the stand-in", () => {
  let bigSong: string;
  let bigBytes: Uint8Array;

  it("uploads 20,000,000 bytes in three chunks when the provider keeps only half of the first", async () => {
    bigSong = await addSong(supabase, orgId, ownerId);
    await syncOrganization(orgId);
    bigBytes = randomBytes(20_000_000);
    const file = writeSongFile(bigSong, bigBytes);
    const ranges: string[] = [];
    let first = true;
    const restore = interceptFetch((args, body, pass, ctx) => {
      if (args.method !== "PUT") return pass(args, ctx);
      ranges.push(String(headerOf(args, "content-range")));
      // The host reads the chunk from the file; the page hands it no bytes.
      expect(body).toBeUndefined();
      if (!first) return pass(args, ctx);
      first = false;
      // The provider takes only the first 4 MiB of this chunk.
      const half = { ...(args.bodyFile as object), length: 4_194_304 };
      const headers = (args.headers as [string, string][]).map(([k, v]) =>
        k.toLowerCase() === "content-range" ? [k, "bytes 0-4194303/20000000"] : [k, v],
      );
      return pass({ ...args, headers, bodyFile: half }, ctx);
    });
    try {
      await uploadSongToCloud({ orgId, songId: bigSong, filePath: file, ext: "mp3", kind: "lossy" });
    } finally {
      restore();
    }
    expect(ranges).toEqual([
      "bytes 0-8388607/20000000",
      "bytes 4194304-12582911/20000000",
      "bytes 12582912-19999999/20000000",
    ]);
    const row = await localSong(bigSong);
    expect(row).toMatchObject({
      backup_status: "uploaded",
      cloud_file_size: 20_000_000,
      cloud_file_hash: sha256(bigBytes),
    });
    const backend = await supabase.from("songs").select("backup_status, cloud_file_id").eq("id", bigSong).single();
    expect(backend.data).toEqual({ backup_status: "uploaded", cloud_file_id: row.cloud_file_id });
  });

  it("an upload answered as already stored records the stored file's digest, not the local one", async () => {
    // The local copy changed but kept its size (a re-encode): nothing is sent again.
    const changed = randomBytes(20_000_000);
    const file = writeSongFile(bigSong, changed);
    let puts = 0;
    const restore = interceptFetch((args, _body, pass, ctx) => {
      if (args.method === "PUT") puts += 1;
      return pass(args, ctx);
    });
    try {
      await uploadSongToCloud({ orgId, songId: bigSong, filePath: file, ext: "mp3", kind: "lossy" });
    } finally {
      restore();
    }
    expect(puts).toBe(0);
    expect((await localSong(bigSong)).cloud_file_hash).toBe(sha256(bigBytes));
  });

  it("restores on a second data folder only what matches its digest, and never below the size floor", async () => {
    const { cloud_file_id: fileId, cloud_file_hash: hash } = await localSong(bigSong);
    const small = await addSong(supabase, orgId, ownerId);
    await syncOrganization(orgId);
    await uploadSongToCloud({
      orgId,
      songId: small,
      filePath: writeSongFile(small, randomBytes(1000)),
      ext: "mp3",
      kind: "lossy",
    });
    const smallFile = (await localSong(small)).cloud_file_id!;

    // Another computer: fresh folders and database, the same signed-in user.
    setUpHost();
    await syncOrganization(orgId);
    const dir = audioDir();
    const older = path.join(dir, `${bigSong}.wav`);
    writeFileSync(older, "an older file of the song");

    const wrongHash = "0".repeat(64);
    await expect(
      downloadSongFromCloud({ orgId, songId: bigSong, cloudFileId: fileId!, ext: "mp3", expectedHash: wrongHash }),
    ).rejects.toThrow(`Hash mismatch: expected ${wrongHash}, got ${hash}`);
    expect(readdirSync(dir)).toEqual([`${bigSong}.wav`]); // nothing replaced, no temporary file left

    await expect(downloadSongFromCloud({ orgId, songId: small, cloudFileId: smallFile, ext: "mp3" })).rejects.toThrow(
      "Download retornou só 1000 bytes — esperado MB.",
    );
    expect(readdirSync(dir)).toEqual([`${bigSong}.wav`]);

    const progress: number[] = [];
    const restored = await downloadSongFromCloud({
      orgId,
      songId: bigSong,
      cloudFileId: fileId!,
      ext: "mp3",
      expectedHash: hash!,
      expectedSize: 20_000_000,
      onProgress: (p) => progress.push(p.pct),
    });
    expect(restored).toBe(path.join(dir, `${bigSong}.mp3`));
    expect(sha256(readFileSync(restored))).toBe(hash);
    expect(existsSync(older)).toBe(false);
    expect(progress[0]).toBe(0);
    expect(progress.at(-1)).toBe(100);

    setUpHost(firstRoot);
    await syncOrganization(orgId);
  });

  it("a status write that row rules filter to no rows is refused and leaves the mirror alone", async () => {
    // A song of an organisation the user is not a member of, yet present in the mirror.
    const stranger = await otherUser();
    const strangerOrg = await newOrg(stranger.client, stranger.user.id);
    const song = await addSong(stranger.client, strangerOrg, stranger.user.id);
    const db = await getDatabase();
    await db.execute(
      "INSERT INTO songs (id, org_id, youtube_url, title, artist, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
      [song, strangerOrg, "https://youtu.be/x", "Alheia", "Artista", "2026-01-01T00:00:00Z", "2026-01-01T00:00:00Z"],
    );

    await expect(
      setBackupStatus(song, "uploaded", { cloud_file_id: "f", cloud_file_size: 1, cloud_file_hash: "0".repeat(64) }),
    ).rejects.toThrow("Supabase update failed: no row changed");
    expect(await localSong(song)).toMatchObject({ backup_status: "pending", cloud_file_id: null });
    const backend = await serviceClient().from("songs").select("backup_status, cloud_file_id").eq("id", song).single();
    // That organisation has no storage account, so the backend gave the song "no_account".
    expect(backend.data).toEqual({ backup_status: "no_account", cloud_file_id: null });
  });

  it("a refused grant ends the pass and marks the account expired; a full drive waits for room", async () => {
    const a = await addSong(supabase, orgId, ownerId);
    const b = await addSong(supabase, orgId, ownerId);
    await syncOrganization(orgId);
    writeSongFile(a, randomBytes(4096));
    writeSongFile(b, randomBytes(4096));
    resetBackupWorkerForTests();

    // The edge function's answers when the provider refuses the grant, and when the drive is full.
    let refusal: { status: number; body: object } | null = {
      status: 401,
      body: { error: "The provider no longer accepts this grant", code: "invalid_grant" },
    };
    const sessions: string[] = [];
    const restore = interceptFetch((args, body, pass, ctx) => {
      const url = String(args.url);
      if (!url.endsWith("/upload-session") || !refusal) return pass(args, ctx);
      sessions.push(JSON.parse(new TextDecoder().decode(body)).filename);
      return pass(
        {
          ...args,
          url: `${answerServer}/${refusal.status}?body=${encodeURIComponent(JSON.stringify(refusal.body))}`,
          method: "GET",
        },
        { ...ctx, body: undefined },
      );
    });
    try {
      await runBackupPass(orgId, "connected");
      expect(sessions).toHaveLength(1); // the pass ended at the first song
      expect(useCloudStorageStore.getState().status).toBe("token_expired");

      refusal = { status: 507, body: { error: "The cloud storage account is full", code: "quota_exceeded" } };
      sessions.length = 0;
      startBackupWorker(orgId, { status: "connected" });
      await waitFor(() => !!getBackoff(b));
      expect(getBackoff(a)).toMatchObject({ waitingForRoom: true });
      await new Promise((resolve) => setTimeout(resolve, 300)); // the pass ends after its reports

      // Room again: the status changes, the shell restarts the worker, and the songs go up.
      refusal = null;
      stopBackupWorker();
      startBackupWorker(orgId, { status: "quota_full" });
      await waitFor(
        async () =>
          (await localSong(a)).backup_status === "uploaded" && (await localSong(b)).backup_status === "uploaded",
      );
    } finally {
      stopBackupWorker();
      restore();
    }
  });
});

async function waitFor(check: () => boolean | Promise<boolean>, timeoutMs = 15_000): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > end) throw new Error("timed out");
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
