import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, readdirSync, renameSync, writeFileSync } from "node:fs";
import path from "node:path";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../test/fake-host";

const fakes = vi.hoisted(() => ({ generateDownloadUrl: vi.fn() }));
vi.mock("./cloudStorageClient", () => ({ generateDownloadUrl: fakes.generateDownloadUrl }));

const { downloadSongFromCloud } = await import("./cloudDownload");

const SONG = "song-1";
const TOKEN = "provider-token";
const BYTES = Buffer.alloc(4096, 7);
const DIGEST = createHash("sha256").update(BYTES).digest("hex");
const OTHER_DIGEST = "0".repeat(64);
// The commands whose effects land on disk, in the order the page sent them.
const EFFECTS = new Set(["plugin:fs|remove", "cloud_storage_download_to_file", "cloud_storage_rename_file"]);

let host: FakeHost;
let audio: string;
let answeredDigest: string;

function effects(): string[] {
  return host.calls
    .filter(({ cmd }) => EFFECTS.has(cmd))
    .map(({ cmd, args }) => {
      const target = String(args.path ?? args.destPath ?? args.to);
      return `${cmd} ${path.basename(target)}`;
    });
}

beforeEach(() => {
  host = installFakeHost();
  audio = path.join(host.folders.AppLocalData, "audio");
  mkdirSync(audio, { recursive: true });
  answeredDigest = DIGEST;
  fakes.generateDownloadUrl.mockReset();
  fakes.generateDownloadUrl.mockResolvedValue({
    url: "https://files.example/f",
    accessToken: TOKEN,
    filename: "a.mp3",
  });
  // The native download writes the bytes and answers the digest it took while writing them.
  host.registerCommand("cloud_storage_download_to_file", (args) => {
    writeFileSync(String(args.destPath), BYTES);
    return { bytes: BYTES.length, sha256: answeredDigest };
  });
  host.registerCommand("cloud_storage_rename_file", (args) => {
    renameSync(String(args.from), String(args.to));
    return null;
  });
  host.registerCommand("cloud_storage_hash_file", () => {
    throw "the downloaded file is not read again";
  });
});

describe("restoring a song from its cloud copy", () => {
  it.each([
    ["the digest the download answered matches", DIGEST, DIGEST],
    ["no digest is known, whatever the download answered", OTHER_DIGEST, undefined],
  ])("puts the file in place when %s, then removes the song's other file", async (_name, answered, expected) => {
    answeredDigest = answered;
    writeFileSync(path.join(audio, `${SONG}.mp3.partial`), "left by an earlier try");
    writeFileSync(path.join(audio, `${SONG}.wav`), "an older file of the song");
    const restored = await downloadSongFromCloud({
      orgId: "org",
      songId: SONG,
      cloudFileId: "file",
      expectedHash: expected,
    });
    expect(restored).toBe(path.join(audio, `${SONG}.mp3`));
    expect(readFileSync(restored)).toEqual(BYTES);
    expect(readdirSync(audio)).toEqual([`${SONG}.mp3`]);
    expect(effects()).toEqual([
      `plugin:fs|remove ${SONG}.mp3.partial`,
      `cloud_storage_download_to_file ${SONG}.mp3.partial`,
      `cloud_storage_rename_file ${SONG}.mp3`,
      `plugin:fs|remove ${SONG}.wav`,
    ]);
  });

  it("refuses a digest other than the expected one: the temporary file goes and the good files stay", async () => {
    answeredDigest = OTHER_DIGEST;
    writeFileSync(path.join(audio, `${SONG}.mp3`), "the good file");
    writeFileSync(path.join(audio, `${SONG}.wav`), "an older file of the song");
    await expect(
      downloadSongFromCloud({ orgId: "org", songId: SONG, cloudFileId: "file", expectedHash: DIGEST }),
    ).rejects.toThrow(`Hash mismatch: expected ${DIGEST}, got ${OTHER_DIGEST}`);
    expect(readdirSync(audio).sort()).toEqual([`${SONG}.mp3`, `${SONG}.wav`]);
    expect(readFileSync(path.join(audio, `${SONG}.mp3`), "utf8")).toBe("the good file");
    expect(effects()).toEqual([
      `cloud_storage_download_to_file ${SONG}.mp3.partial`,
      `plugin:fs|remove ${SONG}.mp3.partial`,
    ]);
  });

  it("asks for the data folder while the download address is being asked for", async () => {
    let folderAsked!: () => void;
    const asked = new Promise<void>((resolve) => (folderAsked = resolve));
    const resolveDirectory = host.bridge.handlers.get("plugin:path|resolve_directory")!;
    host.registerCommand("plugin:path|resolve_directory", (args, ctx) => {
      folderAsked();
      return resolveDirectory(args, ctx);
    });
    // The address answers only once the folder has been asked for: asked in turn, this would never end.
    fakes.generateDownloadUrl.mockImplementation(async () => {
      await asked;
      return { url: "https://files.example/f", accessToken: TOKEN, filename: "a.mp3" };
    });
    await downloadSongFromCloud({ orgId: "org", songId: SONG, cloudFileId: "file", expectedHash: DIGEST });
    expect(existsSync(path.join(audio, `${SONG}.mp3`))).toBe(true);
  });

  it("reports a failed address request, not the data folder's failure, and touches nothing", async () => {
    fakes.generateDownloadUrl.mockRejectedValue(new Error("403 from the proxy"));
    host.registerCommand("plugin:path|resolve_directory", () => {
      throw "no data folder";
    });
    await expect(downloadSongFromCloud({ orgId: "org", songId: SONG, cloudFileId: "file" })).rejects.toThrow(
      "403 from the proxy",
    );
    expect(effects()).toEqual([]);
  });
});
