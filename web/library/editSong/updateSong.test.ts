import { describe, expect, it, vi } from "vitest";
import type { Song } from "../../core";
import { EDIT_EMPTY_TITLE, EDIT_OFFLINE, saveSongEdit, type EditDeps } from "./updateSong";

vi.mock("../../core", async (original) => ({ ...(await original<object>()), reportError: vi.fn() }));

const song = {
  id: "s1",
  org_id: "o1",
  youtube_url: "u",
  thumbnail_url: null,
  duration_seconds: null,
  title: "t",
  artist: "a",
  song_type: "normal",
} as Song;

function deps(answer: {
  data: unknown;
  error: unknown;
}): EditDeps & { rpc: ReturnType<typeof vi.fn>; sync: ReturnType<typeof vi.fn> } {
  return { rpc: vi.fn(async () => answer), sync: vi.fn(async () => {}), orgId: () => "o1" };
}

describe("saving an edited song", () => {
  it("sends trimmed texts, leaves out the adder the mirror lacks, and clears the ministries when none is chosen", async () => {
    const d = deps({ data: { ok: true }, error: null });
    await saveSongEdit({ song, title: "  Novo ", artist: "   ", songType: "vs", groupIds: [] }, true, d);
    expect(d.rpc).toHaveBeenCalledWith({
      p_song_id: "s1",
      p_org_id: "o1",
      p_youtube_url: "u",
      p_thumbnail_url: null,
      p_duration_seconds: null,
      p_title: "Novo",
      p_artist: "",
      p_song_type: "vs",
      p_group_ids: null,
    });
    expect(d.sync).toHaveBeenCalledWith("o1");
  });

  it.each([
    [false, "t", EDIT_OFFLINE],
    [true, "   ", EDIT_EMPTY_TITLE],
  ])("online %s with title %j sends nothing", async (online, title, message) => {
    const d = deps({ data: { ok: true }, error: null });
    await expect(
      saveSongEdit({ song, title, artist: "", songType: "normal", groupIds: ["g"] }, online, d),
    ).rejects.toThrow(message);
    expect(d.rpc).not.toHaveBeenCalled();
  });

  it.each([
    [{ data: null, error: { code: "42501", message: "rls" } }, "Você não tem permissão para esta ação."],
    [{ data: { ok: false, error: "forbidden" }, error: null }, "Você não tem permissão para esta ação."],
    [{ data: { ok: false, error: "not_found" }, error: null }, "Algo deu errado. Tente novamente."],
    [{ data: null, error: null }, "Algo deu errado. Tente novamente."],
  ])("answer %j shows %s and runs no pass", async (answer, message) => {
    const d = deps(answer);
    await expect(
      saveSongEdit({ song, title: "x", artist: "", songType: "normal", groupIds: ["gone"] }, true, d),
    ).rejects.toThrow(message);
    expect(d.sync).not.toHaveBeenCalled();
  });
});
