// One service: its sections and songs from the mirror, whole-service and section play, missing
// downloads, section and song changes, and drag and drop with an optimistic view.
import { ArrowLeft, Download, Music, Play, Plus, TriangleAlert } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate, useParams } from "react-router-dom";
import {
  callProcedure,
  reportError,
  syncOrganization,
  useCurrentOrgId,
  useOnline,
  usePermission,
  type Playlist,
  type ProcedureOutcome,
} from "../../core";
import { useLibraryUiStore } from "../../library";
import { isDownloaded, useDownloadQueueStore } from "../../media";
import { usePlayedStore } from "../../player";
import { toastError } from "../../shell";
import { AddSongToPlaylistModal } from "../components/AddSongToPlaylistModal";
import { NewSectionModal, type SectionRequest } from "../components/NewSectionModal";
import { PlaylistActionsMenu } from "../components/PlaylistActionsMenu";
import { PlaylistFormModal } from "../components/PlaylistFormModal";
import { MergeSectionsDialog, SectionBlock, SectionDropLine, type PageSection } from "../components/SectionBlock";
import { usePointer, useServiceDrag, type PointerFeed } from "../components/useServiceDrag";
import { deleteLocalService, loadServicePage } from "../data";
import { hasDoubledRow, sectionDrop, songDropPosition, type DragItem, type DropTarget } from "../dragDrop";
import { handOverReload, playSection, playWholeService, type SongRow } from "../playService";
import {
  groupColor,
  groupIntoSections,
  moveSection,
  moveSongInSections,
  type Section,
  type SectionMinistry,
} from "../sections";
import { formatServiceDate, formatTimeRange } from "../timing";

const FEATURE = "playlist";
const NO_PLAYED: readonly string[] = [];

export const MOVE_SONG_FAILED = "Não foi possível mover a música. Posição revertida.";
export const MOVE_SECTION_FAILED = "Não foi possível mover a seção. Posição revertida.";
export const MERGE_FAILED = "Não foi possível fundir as seções.";
export const REMOVE_SONG_FAILED = "Não foi possível remover a música do culto.";
export const RENAME_FAILED = "Não foi possível renomear a seção.";
export const DELETE_SECTION_FAILED = "Não foi possível remover a seção.";

type Loaded = Section<SongRow>;
interface PendingMerge {
  sourceSection: Loaded;
  targetSection: Loaded;
  targetIndex: number;
}

const asPageSection = (section: Loaded): PageSection => ({ ...section, isDraft: false });

function draftSection(request: SectionRequest, ministries: readonly SectionMinistry[]): PageSection {
  const ministry = request.groupId ? ministries.find((item) => item.id === request.groupId) : undefined;
  return {
    sectionId: request.sectionId,
    type: request.type,
    label: request.label,
    groupId: request.groupId,
    color: ministry ? groupColor(ministry.color_index) : null,
    songs: [],
    minPosition: Number.POSITIVE_INFINITY,
    isDraft: true,
  };
}

/** The dragged song's title or section's label beside the pointer, from the first movement on. */
function DragLabel({ feed, text }: { feed: PointerFeed; text: string }) {
  const pointer = usePointer(feed);
  if (!pointer) return null;
  return (
    <div
      className="pointer-events-none fixed truncate"
      style={{
        left: pointer.x + 14,
        top: pointer.y - 14,
        maxWidth: 220,
        zIndex: 10000,
        padding: "5px 10px",
        borderRadius: 8,
        fontSize: 12.5,
        color: "#f3f4f6",
        background: "rgba(15,15,25,0.85)",
        border: "1px solid rgba(255,255,255,0.15)",
      }}
    >
      {text}
    </div>
  );
}

export function PlaylistDetailPage() {
  const { id = "" } = useParams();
  const navigate = useNavigate();
  const orgId = useCurrentOrgId();
  const online = useOnline();
  const canManage = usePermission("manage_playlists");
  const canAddToPlaylist = usePermission("add_songs_to_playlist");
  const librarySeed = useLibraryUiStore((state) => state.librarySeed);
  const playedList = usePlayedStore((state) =>
    Object.hasOwn(state.playedByPlaylist, id) ? state.playedByPlaylist[id] : NO_PLAYED,
  );
  const playedIds = useMemo(() => new Set(playedList), [playedList]);
  const queue = useDownloadQueueStore((state) => state.byId);

  const [service, setService] = useState<Playlist | null>(null);
  const [sections, setSections] = useState<Loaded[]>([]);
  const [drafts, setDrafts] = useState<PageSection[]>([]);
  const [ministries, setMinistries] = useState<SectionMinistry[]>([]);
  const [missing, setMissing] = useState<Set<string>>(new Set());
  const [form, setForm] = useState<"edit" | "duplicate" | null>(null);
  const [confirmingDelete, setConfirmingDelete] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [newSectionOpen, setNewSectionOpen] = useState(false);
  const [addTarget, setAddTarget] = useState<{
    sectionId: string;
    groupId: string | null;
    sectionLabel: string | null;
  } | null>(null);
  const [pendingMerge, setPendingMerge] = useState<PendingMerge | null>(null);
  const sectionsRef = useRef(sections);
  sectionsRef.current = sections;

  const load = useCallback(async () => {
    try {
      let data = await loadServicePage(id, orgId);
      if (!data && orgId) {
        // A service just created is listed, and may be opened, before the pass that brings it
        // into the mirror has ended: one pass (it waits for one that runs) before giving up.
        await syncOrganization(orgId).catch((error: unknown) => reportError(error, { feature: FEATURE, step: "sync" }));
        data = await loadServicePage(id, orgId);
      }
      if (!data) {
        navigate("/services", { replace: true });
        return;
      }
      const loaded = groupIntoSections(data.rows, data.ministries);
      const stored = new Set(data.allRows.map((row) => row.section_id));
      setService(data.service);
      setMinistries(data.ministries);
      setSections(loaded);
      setDrafts((current) => current.filter((draft) => !stored.has(draft.sectionId)));
      await handOverReload(data.service, data.rows);
    } catch (error) {
      reportError(error, { feature: FEATURE, step: "load" });
    }
  }, [id, orgId, navigate]);

  useEffect(() => {
    void load();
  }, [load]);
  useEffect(() => {
    if (librarySeed !== 0) void load();
  }, [librarySeed]); // eslint-disable-line react-hooks/exhaustive-deps

  const orderedEntries = useMemo(() => {
    const rows = sections.flatMap((section) => section.songs).sort((a, b) => a.position - b.position);
    return [...rows.filter((row) => playedIds.has(row.song_id)), ...rows.filter((row) => !playedIds.has(row.song_id))];
  }, [sections, playedIds]);

  const recomputeMissing = useCallback(async () => {
    try {
      const next = new Set<string>();
      for (const row of orderedEntries)
        if (!next.has(row.song_id) && !(await isDownloaded(row.song_id))) next.add(row.song_id);
      setMissing(next);
    } catch (error) {
      reportError(error, { feature: FEATURE, step: "recompute-missing" });
    }
  }, [orderedEntries]);

  useEffect(() => {
    void recomputeMissing();
    const store = useDownloadQueueStore.getState();
    const offCompleted = store.subscribeCompleted(() => void recomputeMissing());
    const offCanceled = store.subscribeCanceled(() => void recomputeMissing());
    return () => {
      offCompleted();
      offCanceled();
    };
  }, [recomputeMissing]);

  const waiting = (songId: string) => {
    const entry = queue.get(songId);
    return !entry || entry.state === "error";
  };
  const missingCount = [...missing].filter(waiting).length;

  const downloadMissing = () => {
    const store = useDownloadQueueStore.getState();
    const seen = new Set<string>();
    for (const row of orderedEntries) {
      if (seen.has(row.song_id) || !missing.has(row.song_id) || !waiting(row.song_id)) continue;
      seen.add(row.song_id);
      // An uploaded song has no video address: its card restores it from the cloud copy.
      if (row.song.source === "upload") continue;
      store.enqueue(row.song_id, row.song.youtube_url, row.song.title);
    }
  };

  /** The pass and reload after a change; failures of the pass are reported, the reload runs anyway. */
  const refresh = async () => {
    if (orgId)
      await syncOrganization(orgId).catch((error: unknown) => reportError(error, { feature: FEATURE, step: "sync" }));
    await load();
  };

  /** Runs a change; a call that is not ok is reported, rolled back and shown as an error toast. */
  const change = async (
    step: string,
    name: string,
    params: Record<string, unknown>,
    failure: string,
    rollback?: () => void,
  ): Promise<ProcedureOutcome> => {
    const outcome = await callProcedure(name, params);
    if (!outcome.ok) {
      reportError(outcome.callFailed ? outcome.failure : new Error(`${name}: ${outcome.code ?? "refused"}`), {
        feature: FEATURE,
        step,
      });
      rollback?.();
      toastError(failure);
      await load();
      return outcome;
    }
    await refresh();
    return outcome;
  };

  const removeSong = (section: Loaded, songId: string) => {
    if (!online || !service) return;
    const kept = sectionsRef.current;
    setSections(
      kept
        .map((item) =>
          item.sectionId === section.sectionId
            ? { ...item, songs: item.songs.filter((row) => row.song_id !== songId) }
            : item,
        )
        .filter((item) => item.songs.length > 0),
    );
    void change(
      "remove-song",
      "remove_song_from_playlist",
      { p_playlist_id: service.id, p_section_id: section.sectionId, p_song_id: songId },
      REMOVE_SONG_FAILED,
      () => setSections(kept),
    );
  };

  const renameSection = (section: Loaded, label: string) => {
    if (!online || !service || label === section.label) return;
    const kept = sectionsRef.current;
    setSections(kept.map((item) => (item.sectionId === section.sectionId ? { ...item, label } : item)));
    void change(
      "rename-section",
      "rename_playlist_section",
      { p_playlist_id: service.id, p_section_id: section.sectionId, p_new_label: label },
      RENAME_FAILED,
      () => setSections(kept),
    );
  };

  const deleteSection = (section: PageSection) => {
    if (section.isDraft) {
      setDrafts((current) => current.filter((draft) => draft.sectionId !== section.sectionId));
      return;
    }
    if (!online || !service) return;
    const kept = sectionsRef.current;
    setSections(kept.filter((item) => item.sectionId !== section.sectionId));
    void change(
      "delete-section",
      "delete_playlist_section",
      { p_playlist_id: service.id, p_section_id: section.sectionId },
      DELETE_SECTION_FAILED,
      () => setSections(kept),
    );
  };

  const deleteService = async () => {
    if (!online || !service) return;
    setDeleting(true);
    try {
      const outcome = await callProcedure("delete_playlist", { p_id: service.id });
      if (!outcome.ok) {
        if (outcome.callFailed) {
          reportError(outcome.failure, { feature: FEATURE, step: "delete-playlist" });
          throw new Error("Não foi possível excluir.");
        }
        throw new Error(outcome.code === "forbidden" ? "Sem permissão para excluir." : "Não foi possível excluir.");
      }
      await deleteLocalService(service.id);
      if (orgId)
        await syncOrganization(orgId).catch((error: unknown) => reportError(error, { feature: FEATURE, step: "sync" }));
      navigate("/services", { replace: true });
    } catch (error) {
      reportError(error, { feature: FEATURE, step: "delete-playlist-flow" });
      setDeleting(false);
      setConfirmingDelete(false);
    }
  };

  const onDrop = (item: DragItem, target: DropTarget) => {
    if (!service || !online) return;
    const kept = sectionsRef.current;
    if (item.kind === "song" && target.kind === "song") {
      const position = songDropPosition(kept, item, target);
      if (position === null) return;
      const view = moveSongInSections(kept, ministries, item, target);
      // A song moved into a section that already holds it would stand there twice: no view for it.
      if (view && !hasDoubledRow(view)) setSections(view);
      void change(
        "move-song",
        "move_playlist_song",
        {
          p_playlist_id: service.id,
          p_song_id: item.songId,
          p_from_section_id: item.sectionId,
          p_to_section_id: target.sectionId,
          p_to_position: position,
        },
        MOVE_SONG_FAILED,
        () => setSections(kept),
      );
      return;
    }
    if (item.kind === "section" && target.kind === "section") {
      const drop = sectionDrop(kept, item.sectionId, target.beforeSectionId);
      if (!drop) return;
      if (drop.kind === "merge") {
        const source = kept.find((section) => section.sectionId === item.sectionId)!;
        setPendingMerge({ sourceSection: source, targetSection: drop.target, targetIndex: drop.targetIndex });
        return;
      }
      const view = moveSection(kept, item.sectionId, drop.index);
      if (view) setSections(view);
      void change(
        "move-section",
        "move_playlist_section",
        {
          p_playlist_id: service.id,
          p_section_id: item.sectionId,
          p_target_index: drop.index + 1,
          p_merge_into_section_id: null,
        },
        MOVE_SECTION_FAILED,
        () => setSections(kept),
      );
    }
  };
  const drag = useServiceDrag(onDrop);

  const confirmMerge = () => {
    if (!pendingMerge || !service || !online) return;
    const merge = pendingMerge;
    setPendingMerge(null);
    void change(
      "merge-sections",
      "move_playlist_section",
      {
        p_playlist_id: service.id,
        p_section_id: merge.sourceSection.sectionId,
        p_target_index: merge.targetIndex,
        p_merge_into_section_id: merge.targetSection.sectionId,
      },
      MERGE_FAILED,
    );
  };

  if (!service) return null;

  const displayed: PageSection[] = [...sections.map(asPageSection), ...drafts];
  const total = sections.reduce((sum, section) => sum + section.songs.length, 0);
  const offline = online ? undefined : "Sem conexão";
  const dragLabel = (() => {
    const item = drag.dragItem;
    if (!item) return null;
    if (item.kind === "section")
      return displayed.find((section) => section.sectionId === item.sectionId)?.label ?? null;
    return (
      orderedEntries.find((row) => row.section_id === item.sectionId && row.song_id === item.songId)?.song.title ?? null
    );
  })();
  const sectionLineAt = (beforeSectionId: string | null) =>
    drag.dragItem?.kind === "section" &&
    drag.dropTarget?.kind === "section" &&
    drag.dropTarget.beforeSectionId === beforeSectionId;

  return (
    <div className="relative" style={{ userSelect: drag.dragItem ? "none" : undefined }}>
      <div
        style={{ background: "linear-gradient(180deg, rgba(37,99,235,0.35), transparent)", padding: "24px 32px 28px" }}
      >
        <button
          type="button"
          onClick={() => navigate("/services")}
          className="flex items-center hover:bg-white/5"
          style={{
            gap: 6,
            fontSize: 13,
            color: "#d1d5db",
            background: "none",
            border: "none",
            padding: "6px 8px",
            borderRadius: 8,
          }}
        >
          <ArrowLeft size={15} />
          Voltar
        </button>
        <div className="flex items-end" style={{ gap: 24, marginTop: 16 }}>
          <div
            className="flex shrink-0 items-center justify-center"
            style={{
              width: 128,
              height: 128,
              borderRadius: 20,
              background: "linear-gradient(135deg,#1e3a8a,#2563eb)",
              boxShadow: "0 20px 40px -12px rgba(0,0,0,0.6)",
            }}
          >
            <Music size={48} color="#93c5fd" />
          </div>
          <div className="min-w-0 flex-1">
            <div style={{ fontSize: 11, fontWeight: 700, letterSpacing: 1.4, color: "#93c5fd" }}>CULTO</div>
            <h1 className="truncate" style={{ fontSize: 32, fontWeight: 800, color: "#fff" }}>
              {service.name}
            </h1>
            <div style={{ fontSize: 13, color: "#d1d5db", marginTop: 4 }}>
              {formatServiceDate(service.scheduled_at ?? "")} ·{" "}
              {formatTimeRange(service.scheduled_at ?? "", service.scheduled_end ?? "")} · {total}{" "}
              {total === 1 ? "música" : "músicas"}
            </div>
            <div className="flex items-center" style={{ gap: 10, marginTop: 16 }}>
              {total > 0 && (
                <button
                  type="button"
                  onClick={() => void playWholeService(service, sections)}
                  className="flex items-center"
                  style={{
                    gap: 8,
                    padding: "10px 20px",
                    borderRadius: 999,
                    background: "#22c55e",
                    color: "#052e16",
                    fontWeight: 700,
                    fontSize: 14,
                    border: "none",
                  }}
                >
                  <Play size={16} fill="currentColor" />
                  Tocar tudo
                </button>
              )}
              {canManage && (
                <>
                  <button
                    type="button"
                    disabled={!online}
                    title={offline}
                    onClick={() => setNewSectionOpen(true)}
                    className="flex items-center"
                    style={{
                      gap: 6,
                      padding: "9px 16px",
                      borderRadius: 999,
                      background: "rgba(255,255,255,0.08)",
                      color: "#e5e7eb",
                      fontSize: 13,
                      fontWeight: 600,
                      border: "none",
                      opacity: online ? 1 : 0.45,
                    }}
                  >
                    <Plus size={15} />
                    Adicionar seção
                  </button>
                  <PlaylistActionsMenu
                    onEdit={() => setForm("edit")}
                    onDuplicate={() => setForm("duplicate")}
                    onDelete={() => setConfirmingDelete(true)}
                    confirmingDelete={confirmingDelete}
                    deletingPlaylist={deleting}
                    onConfirmDelete={() => void deleteService()}
                    onCancelDelete={() => setConfirmingDelete(false)}
                  />
                </>
              )}
            </div>
          </div>
        </div>
      </div>
      <div className="mx-auto" style={{ maxWidth: 900, padding: "0 32px 48px" }}>
        {missingCount > 0 && (
          <div
            className="flex items-center"
            style={{
              gap: 12,
              padding: "12px 14px",
              borderRadius: 14,
              background: "rgba(239,68,68,0.1)",
              border: "1px solid rgba(239,68,68,0.3)",
              marginBottom: 16,
            }}
          >
            <TriangleAlert size={18} color="#f87171" />
            <div className="flex-1">
              <div style={{ fontSize: 13.5, fontWeight: 700, color: "#fecaca" }}>
                {missingCount === 1 ? "1 música precisa ser baixada" : `${missingCount} músicas precisam ser baixadas`}
              </div>
              <div style={{ fontSize: 12, color: "#fca5a5" }}>Sem o áudio local elas não podem tocar no culto</div>
            </div>
            <button
              type="button"
              disabled={!online}
              title={offline}
              onClick={downloadMissing}
              className="flex items-center"
              style={{
                gap: 6,
                padding: "8px 14px",
                borderRadius: 10,
                border: "none",
                fontSize: 13,
                fontWeight: 600,
                background: online ? "#dc2626" : "#4b5563",
                color: "#fff",
                cursor: online ? "pointer" : "not-allowed",
              }}
            >
              <Download size={14} />
              {`Baixar ${missingCount === 1 ? "música" : "todas"}`}
            </button>
          </div>
        )}
        {displayed.map((section) => (
          <div key={section.sectionId}>
            <SectionDropLine active={sectionLineAt(section.sectionId)} />
            <SectionBlock
              section={section}
              playlist={service}
              allSongs={orderedEntries}
              playedIds={playedIds}
              onMarkPlayed={(songId) => usePlayedStore.getState().markPlayed(service.id, songId)}
              onUnmarkPlayed={(songId) => usePlayedStore.getState().unmarkPlayed(service.id, songId)}
              dragState={drag.dragItem}
              dropTarget={drag.dropTarget}
              onPlay={section.songs.length > 0 ? () => void playSection(service, section) : undefined}
              onStartDragSong={(songId, event) =>
                drag.startDrag({ kind: "song", sectionId: section.sectionId, songId }, event)
              }
              onStartDragSection={(event) => drag.startDrag({ kind: "section", sectionId: section.sectionId }, event)}
              onEndDrag={drag.endDrag}
              onAddSong={() =>
                setAddTarget({
                  sectionId: section.sectionId,
                  groupId: section.groupId,
                  sectionLabel: section.type === "avulso" ? section.label : null,
                })
              }
              onRemoveSong={(songId) => removeSong(section, songId)}
              onRename={(label) => renameSection(section, label)}
              onDelete={() => deleteSection(section)}
              canManagePlaylists={canManage}
              canAddToPlaylist={canAddToPlaylist}
            />
          </div>
        ))}
        {displayed.length > 0 && <SectionDropLine active={sectionLineAt(null)} />}
        {canManage && (
          <button
            type="button"
            disabled={!online}
            title={offline}
            onClick={() => setNewSectionOpen(true)}
            className="flex w-full items-center justify-center hover:bg-white/5"
            style={{
              gap: 6,
              padding: "14px 0",
              marginTop: 12,
              borderRadius: 14,
              border: "1.5px dashed rgba(255,255,255,0.15)",
              background: "transparent",
              color: "#9ca3af",
              fontSize: 13,
              fontWeight: 600,
              opacity: online ? 1 : 0.45,
            }}
          >
            <Plus size={15} />
            Adicionar seção
          </button>
        )}
      </div>
      {dragLabel && <DragLabel feed={drag.pointer} text={dragLabel} />}
      <NewSectionModal
        open={newSectionOpen}
        onClose={() => setNewSectionOpen(false)}
        onConfirm={(request) => setDrafts((current) => [...current, draftSection(request, ministries)])}
      />
      <AddSongToPlaylistModal
        open={addTarget !== null}
        onClose={() => setAddTarget(null)}
        onAdded={() => void load()}
        playlistId={service.id}
        sectionId={addTarget?.sectionId ?? ""}
        groupId={addTarget?.groupId ?? null}
        sectionLabel={addTarget?.sectionLabel ?? null}
      />
      <PlaylistFormModal
        open={form !== null}
        onClose={() => setForm(null)}
        onSaved={(savedId) => (form === "duplicate" ? navigate(`/services/${savedId}`) : void load())}
        editing={form === "edit" ? service : null}
        duplicating={form === "duplicate" ? service : null}
      />
      <MergeSectionsDialog
        open={pendingMerge !== null}
        sourceLabel={pendingMerge?.sourceSection.label ?? ""}
        targetLabel={pendingMerge?.targetSection.label ?? ""}
        sourceSongCount={pendingMerge?.sourceSection.songs.length ?? 0}
        targetSongCount={pendingMerge?.targetSection.songs.length ?? 0}
        onConfirm={confirmMerge}
        onCancel={() => setPendingMerge(null)}
      />
    </div>
  );
}
