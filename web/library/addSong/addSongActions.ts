// The backend writes of the add-song dialog: a song from a picked file, a song from a video,
// its ministries and its place in a service, then a pass.
import { reportError, supabase, syncOrganization, type BackendError } from "../../core";
import type { AudioFormat, YoutubeMetadata } from "../../media";
import { permissionErrorMessage } from "../cloudServices";
import type { AddSongContext } from "../useLibraryUiStore";

const FEATURE = "add-song";
export const GENERIC_FAILURE = "Algo deu errado. Tente novamente.";
export const DUPLICATE_FOUND = "Essa música já existe na biblioteca. A biblioteca foi sincronizada.";

/** The narrow view of the backend these writes use, so tests can answer each call. */
export interface AddSongBackend {
  userId: () => Promise<string | null>;
  insertSong: (row: Record<string, unknown>) => Promise<{ id: string | null; error: BackendError | null }>;
  insertSongGroups: (rows: { song_id: string; group_id: string }[]) => Promise<BackendError | null>;
  /** Answers how many rows the backend deleted. */
  deleteSong: (songId: string) => Promise<{ deleted: number; error: BackendError | null }>;
  addSongToPlaylist: (params: Record<string, unknown>) => Promise<{ data: unknown; error: unknown }>;
  findSongByUrl: (orgId: string, url: string) => Promise<boolean>;
  sync: (orgId: string) => Promise<void>;
}

export const backend: AddSongBackend = {
  userId: async () => (await supabase.auth.getUser()).data.user?.id ?? null,
  insertSong: async (row) => {
    const { data, error } = await supabase.from("songs").insert(row).select("id");
    const first = Array.isArray(data) ? (data[0] as { id?: string } | undefined) : undefined;
    return { id: first?.id ?? null, error: error as BackendError | null };
  },
  insertSongGroups: async (rows) => (await supabase.from("song_groups").insert(rows)).error as BackendError | null,
  deleteSong: async (songId) => {
    const { data, error } = await supabase.from("songs").delete().eq("id", songId).select("id");
    return { deleted: Array.isArray(data) ? data.length : 0, error: error as BackendError | null };
  },
  addSongToPlaylist: async (params) => {
    const { data, error } = await supabase.rpc("add_song_to_playlist", params);
    return { data, error };
  },
  findSongByUrl: async (orgId, url) => {
    try {
      const { data, error } = await supabase
        .from("songs")
        .select("id")
        .eq("youtube_url", url)
        .eq("org_id", orgId)
        .limit(1);
      return !error && Array.isArray(data) && data.length > 0;
    } catch {
      return false;
    }
  },
  sync: syncOrganization,
};

/** Places a new song in the dialog's service section; true without a context. */
export async function placeSongInService(
  context: AddSongContext | null,
  songId: string,
  api: AddSongBackend = backend,
): Promise<boolean> {
  if (!context) return true;
  const { data, error } = await api
    .addSongToPlaylist({
      p_playlist_id: context.playlistId,
      p_song_id: songId,
      p_section_id: context.sectionId,
      p_group_id: context.groupId,
      p_section_label: context.sectionLabel,
    })
    .catch((thrown: unknown) => ({ data: null, error: thrown }));
  if (error) {
    reportError(error, { feature: FEATURE, step: "link-to-playlist", extras: { songId } });
    return false;
  }
  return (data as { ok?: unknown } | null)?.ok === true;
}

export class AddSongError extends Error {}

export interface UploadInput {
  orgId: string;
  file: Pick<Blob, "size" | "slice">;
  format: AudioFormat;
  title: string;
  artist: string;
  songType: string;
  groupIds: string[];
  context: AddSongContext | null;
}

export interface UploadDeps {
  api: AddSongBackend;
  probeDuration: (file: Pick<Blob, "size" | "slice">) => Promise<number | null>;
  writeSongFile: (file: Pick<Blob, "size" | "slice">, songId: string, ext: string) => Promise<string>;
  now: () => number;
}

/** Inserts the song of a picked file, stores the file under its detected extension, places it and refreshes. */
export async function addUploadedSong(
  input: UploadInput,
  deps: UploadDeps,
): Promise<{ songId: string; placed: boolean; relativePath: string }> {
  const userId = await deps.api.userId();
  if (!userId) throw new AddSongError("Sessão expirada");
  const measured = await deps.probeDuration(input.file);
  const duration = measured === null || !Number.isFinite(measured) ? null : Math.round(measured);
  const { id, error } = await deps.api.insertSong({
    org_id: input.orgId,
    added_by: userId,
    youtube_url: `local://upload/${deps.now()}`,
    title: input.title.trim(),
    artist: input.artist.trim() || "Desconhecido",
    thumbnail_url: null,
    duration_seconds: duration,
    song_type: input.songType,
    source: "upload",
    original_format: input.format.ext,
    backup_status: "pending",
  });
  if (error || !id) {
    reportError(error ?? new Error("songs insert returned no row"), { feature: FEATURE, step: "insert-song-upload" });
    throw new AddSongError(permissionErrorMessage(error) ?? GENERIC_FAILURE);
  }
  if (input.groupIds.length > 0) {
    const groupError = await deps.api.insertSongGroups(input.groupIds.map((group_id) => ({ song_id: id, group_id })));
    if (groupError) console.error("song_groups insert failed:", groupError);
  }
  const relativePath = await deps.writeSongFile(input.file, id, input.format.ext);
  const placed = await placeSongInService(input.context, id, deps.api);
  await deps.api.sync(input.orgId);
  return { songId: id, placed, relativePath };
}

/** The message of a refused video-song insert, by database error code. */
export function insertErrorText(code: string | undefined): string {
  if (code === "23505") return "Essa música já existe na biblioteca.";
  if (code === "42501") return "Sem permissão para adicionar músicas.";
  return "Não foi possível salvar a música. Tente novamente.";
}

export interface VideoInput {
  orgId: string;
  video: YoutubeMetadata;
  title: string;
  artist: string;
  songType: string;
  groupIds: string[];
  context: AddSongContext | null;
}

export interface VideoDeps {
  api: AddSongBackend;
  enqueue: (songId: string, url: string, title: string) => void;
}

/** Inserts a video song, links its ministries (undoing the insert when that fails), queues its download, places it and refreshes. */
export async function addVideoSong(input: VideoInput, deps: VideoDeps): Promise<{ songId: string; placed: boolean }> {
  const { api } = deps;
  const { id, error } = await api.insertSong({
    org_id: input.orgId,
    youtube_url: input.video.normalizedUrl,
    title: input.title,
    artist: input.artist,
    thumbnail_url: input.video.thumbnail_url,
    duration_seconds: input.video.duration_seconds || null,
    song_type: input.songType,
  });
  if (error) {
    const userId = await api.userId().catch(() => null);
    reportError(error, {
      feature: FEATURE,
      step: "insert-song-row",
      extras: { code: error.code, message: error.message, sentOrgId: input.orgId, loggedUserId: userId },
    });
    throw new AddSongError(insertErrorText(error.code));
  }
  if (!id) {
    reportError(new Error("songs insert retornou sem dados (possível bloqueio de RLS no SELECT)"), {
      feature: FEATURE,
      step: "insert-song-empty-result",
    });
    throw new AddSongError("Não foi possível salvar a música. Tente novamente.");
  }
  if (input.groupIds.length > 0) {
    const groupError = await api.insertSongGroups(input.groupIds.map((group_id) => ({ song_id: id, group_id })));
    if (groupError) {
      const undo = await api.deleteSong(id).catch((thrown: unknown) => ({ deleted: 0, error: thrown as BackendError }));
      // A rollback that the backend filtered to no row did not happen: say so in the report.
      if (undo.error || undo.deleted === 0) {
        reportError(undo.error ?? new Error("rollback delete removed no row"), {
          feature: FEATURE,
          step: "rollback-song-insert",
          extras: { songId: id },
        });
      }
      reportError(groupError, { feature: FEATURE, step: "insert-song-groups", extras: { code: groupError.code } });
      throw new AddSongError("Não foi possível associar os ministérios. Tente novamente.");
    }
  }
  deps.enqueue(id, input.video.normalizedUrl, input.video.title);
  const placed = await placeSongInService(input.context, id, api);
  await api.sync(input.orgId);
  return { songId: id, placed };
}
