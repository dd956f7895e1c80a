import { describe, expect, it, vi } from "vitest";
import { detectAudioFormat } from "../../media";
import { addUploadedSong, addVideoSong, insertErrorText, type AddSongBackend } from "./addSongActions";
import { checkPickedFile, FILE_TOO_LARGE, formatFileSize, isAllowedAudioFile, MAX_UPLOAD_BYTES } from "./fileChecks";
import { writeSongFile } from "./songFileWriter";

vi.mock("../../core", async (original) => ({ ...(await original<object>()), reportError: vi.fn() }));

// The first bytes of an M4A file and of a WAV file.
const M4A_HEAD = new Uint8Array([
  0,
  0,
  0,
  0x20,
  ...Array.from("ftypM4A ", (c) => c.charCodeAt(0)),
  0,
  0,
  0,
  0,
  ...Array.from("M4A mp42isom", (c) => c.charCodeAt(0)),
  0,
  0,
  0,
  0,
]);
function wavHead(): Uint8Array {
  const bytes = new Uint8Array(44);
  const text = (at: number, s: string) => [...s].forEach((c, i) => (bytes[at + i] = c.charCodeAt(0)));
  text(0, "RIFF");
  text(8, "WAVEfmt ");
  bytes[16] = 16;
  bytes[20] = 1;
  bytes[22] = 1;
  text(36, "data");
  return bytes;
}

/** A file of any announced size whose content is the given head. */
const sizedFile = (size: number, head: Uint8Array) => ({ size, slice: () => new Blob([head.slice()]) });

describe("picked file checks", () => {
  const noCloud = { detectAudioFormat, getQuota: null };

  it("accepts exactly 1 GiB and refuses one byte more", async () => {
    expect(await checkPickedFile(sizedFile(MAX_UPLOAD_BYTES, wavHead()), noCloud)).toEqual({
      ok: true,
      format: { kind: "lossless", ext: "wav" },
    });
    expect(await checkPickedFile(sizedFile(MAX_UPLOAD_BYTES + 1, wavHead()), noCloud)).toEqual({
      ok: false,
      error: FILE_TOO_LARGE,
    });
  });

  it("takes the format from the content, not the name, and refuses what it does not recognise", async () => {
    const named = new File([M4A_HEAD], "hino.mp3", { type: "audio/mpeg" });
    expect(isAllowedAudioFile(named)).toBe(true);
    expect(await checkPickedFile(named, noCloud)).toEqual({ ok: true, format: { kind: "lossy", ext: "m4a" } });
    const junk = new File([new Uint8Array(64).fill(7)], "hino.mp3");
    expect(await checkPickedFile(junk, noCloud)).toEqual({
      ok: false,
      error: "Formato não suportado. Use MP3, M4A, WAV, FLAC ou OGG.",
    });
    const png = new File(
      [new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d, 0x49, 0x48, 0x44, 0x52])],
      "capa.wav",
    );
    expect(await checkPickedFile(png, noCloud)).toEqual({
      ok: false,
      error: "Formato não suportado (png). Use MP3, M4A, WAV, FLAC ou OGG.",
    });
  });

  it.each([
    // [available bytes for a 10 MiB file, accepted]
    [15 * 1_048_576, true],
    [15 * 1_048_576 - 1, false],
  ])("with %i bytes left on the drive, accepted: %s", async (available, accepted) => {
    const result = await checkPickedFile(sizedFile(10 * 1_048_576, wavHead()), {
      detectAudioFormat,
      getQuota: async () => ({ available }),
    });
    expect(result.ok).toBe(accepted);
    if (!result.ok)
      expect(result.error).toBe(
        "Não cabe no Drive. Arquivo precisa ~15 MB mas só sobram 15 MB. Libere espaço ou troque a conta na tab Integrações.",
      );
  });

  it.each([
    [314_573, "0,3 MB"],
    [0, "0,0 MB"],
    [5 * 1_048_576, "5,0 MB"],
    [1_073_741_824, "1024,0 MB"],
  ])("a file of %i bytes reads %s", (size, text) => {
    expect(formatFileSize(size)).toBe(text);
  });

  it("a failing quota request skips the room check", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const result = await checkPickedFile(sizedFile(100, wavHead()), {
      detectAudioFormat,
      getQuota: () => Promise.reject(new Error("offline")),
    });
    expect(result.ok).toBe(true);
  });
});

describe("song file writing", () => {
  it("writes in raw pieces, appending after the first, under the detected extension", async () => {
    const piece = 1000;
    const size = piece * 2 + 5;
    const content = new Uint8Array(size).map((_, i) => i % 251);
    const writes: { path: string; bytes: Uint8Array; append?: boolean }[] = [];
    const path = await writeSongFile(new Blob([content]), "song-1", "m4a", {
      pieceBytes: piece,
      mkdir: async () => {},
      remove: async () => {},
      writeFile: async (p, bytes, options) => void writes.push({ path: p, bytes, append: options?.append }),
    });
    expect(path).toBe("audio/song-1.m4a");
    expect(writes.map((w) => [w.path, w.bytes.length, w.append])).toEqual([
      ["audio/song-1.m4a", piece, false],
      ["audio/song-1.m4a", piece, true],
      ["audio/song-1.m4a", 5, true],
    ]);
    const joined = new Uint8Array(size);
    let at = 0;
    for (const w of writes) joined.set(w.bytes, (at += w.bytes.length) - w.bytes.length);
    expect(joined).toEqual(content);
  });

  it("removes a half-written file", async () => {
    const remove = vi.fn(async () => {});
    let calls = 0;
    const write = writeSongFile(new Blob([new Uint8Array(11)]), "s", "wav", {
      pieceBytes: 10,
      mkdir: async () => {},
      remove,
      writeFile: async () => {
        if (++calls === 2) throw new Error("disk full");
      },
    });
    await expect(write).rejects.toThrow("disk full");
    expect(remove).toHaveBeenCalledWith("audio/s.wav", expect.anything());
  });
});

function fakeApi(overrides: Partial<AddSongBackend> = {}) {
  const api: AddSongBackend = {
    userId: async () => "user-1",
    insertSong: vi.fn(async () => ({ id: "new-song", error: null })),
    insertSongGroups: vi.fn(async () => null),
    deleteSong: vi.fn(async () => ({ deleted: 1, error: null })),
    addSongToPlaylist: vi.fn(async () => ({ data: { ok: true }, error: null })),
    findSongByUrl: async () => false,
    sync: vi.fn(async () => {}),
    ...overrides,
  };
  return api;
}

const video = {
  title: "Original",
  artist: "Canal",
  thumbnail_url: "t.jpg",
  duration_seconds: 0,
  normalizedUrl: "https://v/watch?v=1",
};

describe("video song insert", () => {
  it.each([
    ["23505", "Essa música já existe na biblioteca."],
    ["42501", "Sem permissão para adicionar músicas."],
    ["23503", "Não foi possível salvar a música. Tente novamente."],
    [undefined, "Não foi possível salvar a música. Tente novamente."],
  ])("code %s shows %s and queues nothing", async (code, text) => {
    expect(insertErrorText(code)).toBe(text);
    const enqueue = vi.fn();
    const api = fakeApi({ insertSong: async () => ({ id: null, error: { code, message: "refused" } }) });
    await expect(
      addVideoSong(
        { orgId: "o", video, title: "t", artist: "a", songType: "normal", groupIds: [], context: null },
        { api, enqueue },
      ),
    ).rejects.toThrow(text);
    expect(enqueue).not.toHaveBeenCalled();
  });

  it("sends title and artist as typed, a zero duration as null, and queues the video's own title", async () => {
    const enqueue = vi.fn();
    const api = fakeApi();
    await addVideoSong(
      { orgId: "o", video, title: "  Editado ", artist: "", songType: "vs", groupIds: [], context: null },
      { api, enqueue },
    );
    expect(api.insertSong).toHaveBeenCalledWith({
      org_id: "o",
      youtube_url: video.normalizedUrl,
      title: "  Editado ",
      artist: "",
      thumbnail_url: "t.jpg",
      duration_seconds: null,
      song_type: "vs",
    });
    expect(enqueue).toHaveBeenCalledWith("new-song", video.normalizedUrl, "Original");
    expect(api.sync).toHaveBeenCalledWith("o");
  });

  it("a failed ministry link deletes the new song and queues nothing", async () => {
    const enqueue = vi.fn();
    const api = fakeApi({ insertSongGroups: async () => ({ code: "42501", message: "no" }) });
    await expect(
      addVideoSong(
        { orgId: "o", video, title: "t", artist: "a", songType: "normal", groupIds: ["g"], context: null },
        { api, enqueue },
      ),
    ).rejects.toThrow("Não foi possível associar os ministérios. Tente novamente.");
    expect(api.deleteSong).toHaveBeenCalledWith("new-song");
    expect(enqueue).not.toHaveBeenCalled();
  });
});

describe("uploaded song insert", () => {
  it('stores the artist as "Desconhecido" when empty, the sniffed format, and places it; a refused placement is reported back', async () => {
    const api = fakeApi({ addSongToPlaylist: async () => ({ data: { ok: false, error: "forbidden" }, error: null }) });
    const writeSongFile = vi.fn(async (_f: unknown, id: string, ext: string) => `audio/${id}.${ext}`);
    const result = await addUploadedSong(
      {
        orgId: "o",
        file: sizedFile(10, M4A_HEAD),
        format: { kind: "lossy", ext: "m4a" },
        title: " Hino ",
        artist: "  ",
        songType: "normal",
        groupIds: [],
        context: { playlistId: "p", sectionId: "s", groupId: null, sectionLabel: null },
      },
      { api, probeDuration: async () => 61.6, writeSongFile, now: () => 42 },
    );
    expect(api.insertSong).toHaveBeenCalledWith(
      expect.objectContaining({
        title: "Hino",
        artist: "Desconhecido",
        duration_seconds: 62,
        original_format: "m4a",
        source: "upload",
        youtube_url: "local://upload/42",
        added_by: "user-1",
      }),
    );
    expect(result).toEqual({ songId: "new-song", placed: false, relativePath: "audio/new-song.m4a" });
  });

  it("a permission refusal shows the permission text", async () => {
    const api = fakeApi({ insertSong: async () => ({ id: null, error: { code: "42501", message: "rls" } }) });
    const writeSongFile = vi.fn();
    await expect(
      addUploadedSong(
        {
          orgId: "o",
          file: sizedFile(1, M4A_HEAD),
          format: { kind: "lossy", ext: "m4a" },
          title: "a",
          artist: "b",
          songType: "normal",
          groupIds: [],
          context: null,
        },
        { api, probeDuration: async () => null, writeSongFile, now: () => 1 },
      ),
    ).rejects.toThrow("Você não tem permissão para esta ação.");
    expect(writeSongFile).not.toHaveBeenCalled();
  });
});
