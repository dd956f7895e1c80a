// Deleting a song from the library: the backend first, then the local row, the song file and
// the cloud copy, then a pass. Each refusal ends with the message the card shows.
import { getCurrentOrgId, getDatabase, reportError, supabase, syncOrganization, type Song } from "../core";
import { deleteSongFile } from "../media";
import { pauseAudio, usePlayerStore } from "../player";
import { cloudServices } from "./cloudServices";
import { useLibraryUiStore } from "./useLibraryUiStore";

export const DELETE_OFFLINE = "Sem conexão. Conecte-se à internet pra excluir.";
export const DELETE_FAILED = "Não foi possível excluir esta música. Tente novamente.";
export const DELETE_FORBIDDEN = "Você não tem permissão para excluir músicas desta biblioteca.";

const FEATURE = "song-card";

export interface DeleteSongDeps {
  callDeleteSong: (songId: string) => Promise<{ data: unknown; error: unknown }>;
  deleteLocalRow: (songId: string) => Promise<void>;
  deleteSongFile: (songId: string) => Promise<void>;
  deleteCloudFile: ((orgId: string, cloudFileId: string) => Promise<void>) | null;
  syncOrganization: (orgId: string) => Promise<void>;
  bumpLibrary: () => void;
  stopIfCurrent: (songId: string) => void;
  orgId: () => string | null;
  report: typeof reportError;
}

/** Stops the player when the song is its current one, playing or paused. */
export function stopPlayerIfCurrent(songId: string): void {
  if (usePlayerStore.getState().currentSong?.id !== songId) return;
  pauseAudio();
  usePlayerStore.setState({ currentSong: null, isPlaying: false });
}

export const defaultDeleteDeps: DeleteSongDeps = {
  callDeleteSong: async (songId) => {
    const { data, error } = await supabase.rpc("delete_song", { p_song_id: songId });
    return { data, error };
  },
  deleteLocalRow: async (songId) => {
    const db = await getDatabase();
    await db.execute("DELETE FROM songs WHERE id = ?", [songId]);
  },
  deleteSongFile,
  get deleteCloudFile() {
    return cloudServices.deleteFile;
  },
  syncOrganization,
  bumpLibrary: () => useLibraryUiStore.getState().bumpLibrary(),
  stopIfCurrent: stopPlayerIfCurrent,
  orgId: getCurrentOrgId,
  report: reportError,
};

/** Resolves when the song is gone; rejects with the text to show otherwise. */
export async function deleteSongFromLibrary(
  song: Pick<Song, "id" | "cloud_file_id">,
  { online, downloaded }: { online: boolean; downloaded: boolean },
  deps: DeleteSongDeps = defaultDeleteDeps,
): Promise<void> {
  if (!online) throw new Error(DELETE_OFFLINE);
  deps.stopIfCurrent(song.id);

  let answer: { data: unknown; error: unknown };
  try {
    answer = await deps.callDeleteSong(song.id);
  } catch (error) {
    answer = { data: null, error };
  }
  if (answer.error) {
    deps.report(answer.error, { feature: FEATURE, step: "delete-rpc", extras: { songId: song.id } });
    throw new Error(DELETE_FAILED);
  }
  const envelope = answer.data as { ok?: unknown; error?: unknown } | null;
  if (!envelope || envelope.ok !== true) {
    const code = envelope && typeof envelope === "object" ? envelope.error : undefined;
    if (code === "forbidden") throw new Error(DELETE_FORBIDDEN);
    if (code === "not_found") {
      console.warn("[SongCard] música já não existia no Supabase");
    } else {
      deps.report(new Error("delete_song RPC retornou envelope inesperado"), {
        feature: FEATURE,
        step: "delete-bad-envelope",
        extras: { songId: song.id, result: answer.data },
      });
      throw new Error(DELETE_FAILED);
    }
  }

  await deps.deleteLocalRow(song.id);
  if (downloaded) {
    try {
      await deps.deleteSongFile(song.id);
    } catch (error) {
      deps.report(error, { feature: FEATURE, step: "delete-local-file", extras: { songId: song.id } });
    }
  }
  const orgId = deps.orgId();
  if (orgId && song.cloud_file_id && deps.deleteCloudFile) {
    deps
      .deleteCloudFile(orgId, song.cloud_file_id)
      .catch((error) =>
        deps.report(error, { feature: FEATURE, step: "delete-drive-file", extras: { songId: song.id } }),
      );
  }
  if (orgId) await deps.syncOrganization(orgId);
  deps.bumpLibrary();
}
