import { mkdirSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../test/fake-host";
import {
  cleanupOrphanedAudio,
  cleanupOutput,
  deleteSongFile,
  findSongFile,
  getSongFilename,
  isDownloaded,
} from "./songFiles";

const SONG = "0b9c7e1a-4f5d-4c2b-9a8e-1d2c3b4a5f60";
const OTHER = "7f6e5d4c-3b2a-4190-8f7e-6d5c4b3a2910";

let host: FakeHost;
let audio: string;

function put(...names: string[]) {
  mkdirSync(audio, { recursive: true });
  for (const name of names) writeFileSync(path.join(audio, name), "x");
}
const left = () => readdirSync(audio).sort();

/** Makes the folder listing answer these names in this order, whatever the disk's order. */
function listInOrder(names: string[]) {
  host.registerCommand("plugin:fs|read_dir", () =>
    names.map((name) => ({ name, isDirectory: false, isFile: true, isSymlink: false })),
  );
}

beforeEach(() => {
  host = installFakeHost();
  audio = path.join(host.folders.AppLocalData, "audio");
});
afterEach(() => vi.restoreAllMocks());

describe("without an audio folder", () => {
  it("finds nothing, defaults to an MP3 path and cleans nothing", async () => {
    expect(await findSongFile(SONG)).toBeNull();
    expect(await isDownloaded(SONG)).toBe(false);
    expect(await getSongFilename(SONG)).toBe(path.join(audio, `${SONG}.mp3`));
    await deleteSongFile(SONG);
    await cleanupOutput(SONG);
    expect(await cleanupOrphanedAudio(new Set())).toEqual({ deleted: 0, freedBytes: 0 });
  });
});

describe("finding a song's file", () => {
  it.each([
    ["a finished download", [`${SONG}.m4a`], `${SONG}.m4a`],
    ["only a partial download", [`${SONG}.m4a.part`], null],
    ["a cloud download's temporary file and an Opus copy", [`${SONG}.flac.partial`, `${SONG}.flac.opus`], null],
    ["a name that is the id alone", [SONG], null],
    ["a longer id that starts with the song's id", [`${SONG}0.m4a`, `${SONG}-x.m4a`], null],
    ["another case of the id", [`${SONG.toUpperCase()}.m4a`], null],
  ])("%s", async (_what, names, expected) => {
    put(...names);
    expect(await findSongFile(SONG)).toBe(expected && path.join(audio, expected));
    expect(await isDownloaded(SONG)).toBe(expected !== null);
  });

  it("takes the first of two files in the listing's order", async () => {
    put(`${SONG}.m4a`, `${SONG}.mp3`);
    listInOrder([`${SONG}.mp3`, `${SONG}.m4a`]);
    expect(await findSongFile(SONG)).toBe(path.join(audio, `${SONG}.mp3`));
    expect(await getSongFilename(SONG)).toBe(path.join(audio, `${SONG}.mp3`));
  });

  it("gives null when listing fails", async () => {
    put(`${SONG}.m4a`);
    host.registerCommand("plugin:fs|read_dir", () => {
      throw "failed to read directory: permission denied";
    });
    expect(await findSongFile(SONG)).toBeNull();
    expect(await isDownloaded(SONG)).toBe(false);
  });
});

describe("deleting a song's file", () => {
  it("removes only the song file and leaves its partial files", async () => {
    put(`${SONG}.m4a`, `${SONG}.m4a.part`, `${OTHER}.m4a`);
    await deleteSongFile(SONG);
    expect(left()).toEqual([`${SONG}.m4a.part`, `${OTHER}.m4a`].sort());
  });

  it("rejects with the plugin's error when the removal fails", async () => {
    put(`${SONG}.m4a`);
    host.registerCommand("plugin:fs|remove", () => {
      throw "failed to remove path: busy";
    });
    await expect(deleteSongFile(SONG)).rejects.toBe("failed to remove path: busy");
  });
});

describe("cleaning up after a download", () => {
  it("removes every file of the song, a complete one too, and nothing of other songs", async () => {
    put(`${SONG}.m4a`, `${SONG}.m4a.part`, `${SONG}.webm.part-Frag3`, `${OTHER}.m4a.part`, `${SONG}0.m4a`);
    await cleanupOutput(SONG);
    expect(left()).toEqual([`${OTHER}.m4a.part`, `${SONG}0.m4a`].sort());
  });

  it("goes on past a removal that fails and warns when the folder cannot be listed", async () => {
    put(`${SONG}.a.part`, `${SONG}.b.part`);
    listInOrder([`${SONG}.a.part`, `${SONG}.b.part`]);
    host.registerCommand("plugin:fs|remove", (args) => {
      if (String(args.path).endsWith(".a.part")) throw "busy";
      writeFileSync(path.join(audio, "removed"), String(args.path));
      return null;
    });
    await cleanupOutput(SONG);
    expect(readdirSync(audio)).toContain("removed");

    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    host.registerCommand("plugin:fs|read_dir", () => {
      throw "denied";
    });
    await expect(cleanupOutput(SONG)).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith("[cleanupOutput] não foi possível limpar arquivos parciais:", "denied");
  });
});

describe("removing orphaned files", () => {
  it("removes every file of unknown songs and never touches other names", async () => {
    const hyphens = "-".repeat(36);
    put(
      `${SONG}.m4a`,
      `${SONG}.m4a.part`,
      `${OTHER}.m4a`,
      `${OTHER}.m4a.part`,
      `${OTHER.toUpperCase()}.mp3`,
      `${hyphens}.mp3`,
      "notas.txt",
      ".hidden",
      OTHER,
    );
    const result = await cleanupOrphanedAudio(new Set([SONG]));
    expect(result).toEqual({ deleted: 4, freedBytes: 0 });
    expect(left()).toEqual([`${SONG}.m4a`, `${SONG}.m4a.part`, "notas.txt", ".hidden", OTHER].sort());
  });

  it("counts only the removals that worked and warns for the others", async () => {
    put(`${SONG}.m4a`, `${OTHER}.m4a`);
    listInOrder([`${SONG}.m4a`, `${OTHER}.m4a`]);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    host.registerCommand("plugin:fs|remove", (args) => {
      if (String(args.path).includes(SONG)) throw "busy";
      return null;
    });
    expect(await cleanupOrphanedAudio(new Set())).toEqual({ deleted: 1, freedBytes: 0 });
    expect(warn).toHaveBeenCalledWith("[cleanupOrphanedAudio] não foi possível remover", `${SONG}.m4a`, "busy");
  });

  it("warns and answers what it counted when the folder cannot be listed", async () => {
    put(`${SONG}.m4a`);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    host.registerCommand("plugin:fs|read_dir", () => {
      throw "denied";
    });
    expect(await cleanupOrphanedAudio(new Set())).toEqual({ deleted: 0, freedBytes: 0 });
    expect(warn).toHaveBeenCalledWith("[cleanupOrphanedAudio] erro varrendo diretório:", "denied");
  });
});

describe("many lookups at once", () => {
  it("share one listing of the folder, and a lookup after a new file starts another that sees it", async () => {
    put(`${SONG}.m4a`);
    const listings = () => host.calls.filter((call) => call.cmd === "plugin:fs|read_dir").length;
    expect(await Promise.all([isDownloaded(SONG), isDownloaded(OTHER), findSongFile(SONG)])).toEqual([
      true,
      false,
      path.join(audio, `${SONG}.m4a`),
    ]);
    expect(listings()).toBe(1);
    put(`${OTHER}.opus`);
    expect(await isDownloaded(OTHER)).toBe(true);
    expect(listings()).toBe(2);
  });
});
