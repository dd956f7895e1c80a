// Saving an edited song through the backend's update procedure, then a pass.
import { getCurrentOrgId, reportError, supabase, syncOrganization, type Song } from "../../core";
import { permissionErrorMessage } from "../cloudServices";

export const EDIT_OFFLINE = "Sem conexão. Conecte-se à internet pra salvar.";
export const EDIT_EMPTY_TITLE = "O título não pode estar vazio.";
const GENERIC = "Algo deu errado. Tente novamente.";

export interface EditInput {
  song: Song & { added_by?: string | null };
  title: string;
  artist: string;
  songType: string;
  groupIds: string[];
}

export function updateSongParams({ song, title, artist, songType, groupIds }: EditInput): Record<string, unknown> {
  const params: Record<string, unknown> = {
    p_song_id: song.id,
    p_org_id: song.org_id,
    p_youtube_url: song.youtube_url,
    p_thumbnail_url: song.thumbnail_url,
    p_duration_seconds: song.duration_seconds,
    p_title: title.trim(),
    p_artist: artist.trim(),
    p_song_type: songType,
    // No ministry chosen clears the song's ministries.
    p_group_ids: groupIds.length > 0 ? groupIds : null,
  };
  if (song.added_by) params.p_added_by = song.added_by;
  return params;
}

export interface EditDeps {
  rpc: (params: Record<string, unknown>) => Promise<{ data: unknown; error: unknown }>;
  sync: (orgId: string) => Promise<void>;
  orgId: () => string;
}

export const defaultEditDeps: EditDeps = {
  rpc: async (params) => {
    const { data, error } = await supabase.rpc("update_song", params);
    return { data, error };
  },
  sync: syncOrganization,
  orgId: () => getCurrentOrgId() ?? "",
};

/** Resolves when saved and refreshed; rejects with the text to show. */
export async function saveSongEdit(input: EditInput, online: boolean, deps: EditDeps = defaultEditDeps): Promise<void> {
  if (!online) throw new Error(EDIT_OFFLINE);
  if (input.title.trim() === "") throw new Error(EDIT_EMPTY_TITLE);
  const { data, error } = await deps
    .rpc(updateSongParams(input))
    .catch((thrown: unknown) => ({ data: null, error: thrown }));
  const envelope = data as { ok?: unknown; error?: unknown } | null;
  if (error || envelope?.ok !== true) {
    const e = error as { code?: string; message?: string } | null;
    reportError(error ?? new Error(`update_song: ${String(envelope?.error)}`), {
      feature: "edit-song-modal",
      step: "update-song-rpc-error",
      extras: { code: e?.code, message: e?.message, rpcError: envelope?.error },
    });
    throw new Error(permissionErrorMessage(error ?? envelope) ?? GENERIC);
  }
  await deps.sync(deps.orgId());
}
