// One service: its sections and songs from the mirror, whole-service and section play, the
// missing downloads, section and song changes, and drag and drop (each in servicePage/).
import { ArrowLeft, Music, Play, Plus } from "lucide-react";
import { useMemo, useRef, useState } from "react";
import { useNavigate, useParams } from "react-router-dom";
import { getMirrorRevision, reportError, useCurrentOrgId, useOnline, usePermission } from "../../core";
import { usePlayedStore } from "../../player";
import { deleteService, passAfterChange, reloadUnlessMoved } from "../actions";
import { AddSongToPlaylistModal } from "../components/AddSongToPlaylistModal";
import { MissingDownloadsBanner } from "../components/MissingDownloadsBanner";
import { NewSectionModal } from "../components/NewSectionModal";
import { PlaylistFormModal } from "../components/PlaylistFormModal";
import {
  MergeSectionsDialog,
  rowKey,
  SectionBlock,
  SectionDropLine,
  type EntryActions,
  type PageSection,
} from "../components/SectionBlock";
import { ServiceActionsMenu } from "../components/ServiceActionsMenu";
import { useFirstScreenRows } from "../components/useFirstScreenRows";
import { usePointer, type PointerFeed } from "../components/useServiceDrag";
import { playSection, playWholeService } from "../playService";
import { formatServiceDate, formatTimeRange } from "../timing";
import { useMissingDownloads } from "./servicePage/useMissingDownloads";
import { useServiceChanges } from "./servicePage/useServiceChanges";
import { useServiceDrop } from "./servicePage/useServiceDrop";
import { FEATURE, useServicePage, type Loaded } from "./servicePage/useServicePage";

const NO_PLAYED: readonly string[] = [];
// Rows that fade in when the page opens: about a tall window's worth; the rows below it just show.
const FIRST_SCREEN_ROWS = 16;

export { DELETE_SECTION_FAILED, REMOVE_SONG_FAILED, RENAME_FAILED } from "./servicePage/useServiceChanges";
export { MERGE_FAILED, MOVE_SECTION_FAILED, MOVE_SONG_FAILED } from "./servicePage/useServiceDrop";

const DELETE_TEXTS = { feature: FEATURE, step: "delete-playlist", forbidden: "Sem permissão para excluir." };

const asPageSection = (section: Loaded): PageSection => ({ ...section, isDraft: false });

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
  // A new page for each service: its drafts and dialogs are never carried over to another one.
  return <ServicePage key={id} id={id} />;
}

function ServicePage({ id }: { id: string }) {
  const navigate = useNavigate();
  const orgId = useCurrentOrgId();
  const online = useOnline();
  const canManage = usePermission("manage_playlists");
  const canAddToPlaylist = usePermission("add_songs_to_playlist");
  const playedList = usePlayedStore((state) =>
    Object.hasOwn(state.playedByPlaylist, id) ? state.playedByPlaylist[id] : NO_PLAYED,
  );
  const playedIds = useMemo(() => new Set(playedList), [playedList]);

  const page = useServicePage(id, orgId);
  const { service, ministries, drafts, reload } = page;
  const changes = useServiceChanges({
    service,
    orgId,
    online,
    loaded: page.sections,
    reload,
    dropDraft: page.dropDraft,
  });
  const { sections } = changes;
  const { drag, pendingMerge, confirmMerge, cancelMerge } = useServiceDrop({
    service,
    online,
    ministries,
    sectionsRef: changes.sectionsRef,
    show: changes.show,
    change: changes.change,
  });

  const [form, setForm] = useState<"edit" | "duplicate" | null>(null);
  // The revision when a dialog opened: its own pass reloads the page when it moved the mirror.
  const dialogOpenedAt = useRef(0);
  const [newSectionOpen, setNewSectionOpen] = useState(false);
  const [addTarget, setAddTarget] = useState<{
    sectionId: string;
    groupId: string | null;
    sectionLabel: string | null;
  } | null>(null);

  const orderedEntries = useMemo(() => {
    const rows = sections.flatMap((section) => section.songs).sort((a, b) => a.position - b.position);
    return [...rows.filter((row) => playedIds.has(row.song_id)), ...rows.filter((row) => !playedIds.has(row.song_id))];
  }, [sections, playedIds]);
  const { missingCount, downloadMissing } = useMissingDownloads(orderedEntries);
  const queueSongs = useMemo(
    () => orderedEntries.map((row) => ({ ...row.song, section_id: row.section_id })),
    [orderedEntries],
  );
  // A row's place in the player's order is that of the first entry with its section and song.
  const positions = useMemo(() => {
    const places = new Map<string, number>();
    orderedEntries.forEach((row, index) => {
      if (!places.has(rowKey(row))) places.set(rowKey(row), index);
    });
    return places;
  }, [orderedEntries]);

  // The rows' actions read the page as it is when they run, so one object serves every render.
  const latest = useRef({ service, drag, changes, sections: [] as PageSection[] });
  const entryActions = useMemo<EntryActions>(
    () => ({
      startDrag: (sectionId, songId, event) =>
        latest.current.drag.startDrag({ kind: "song", sectionId, songId }, event),
      endDrag: () => latest.current.drag.endDrag(),
      togglePlayed: (songId, played) => {
        const serviceId = latest.current.service?.id;
        if (!serviceId) return;
        if (played) usePlayedStore.getState().unmarkPlayed(serviceId, songId);
        else usePlayedStore.getState().markPlayed(serviceId, songId);
      },
      remove: (sectionId, songId) => {
        const section = latest.current.sections.find((item) => item.sectionId === sectionId);
        if (section) latest.current.changes.removeSong(section, songId);
      },
    }),
    [],
  );

  const rowsBox = useRef<HTMLDivElement>(null);
  const drawnRows = useFirstScreenRows(
    "service",
    rowsBox,
    "[data-drag-row] > [data-song-id]",
    orderedEntries.length > 0,
  );

  const removeService = async () => {
    if (!online || !service) return;
    try {
      await deleteService(service.id, DELETE_TEXTS);
      await passAfterChange(orgId, FEATURE);
      navigate("/services", { replace: true });
    } catch (error) {
      reportError(error, { feature: FEATURE, step: "delete-playlist-flow" });
      throw error;
    }
  };
  const openForm = (mode: "edit" | "duplicate") => {
    dialogOpenedAt.current = getMirrorRevision();
    setForm(mode);
  };
  const reloadAfterDialog = () => {
    void reloadUnlessMoved(dialogOpenedAt.current, reload);
    // The add-song dialog stays open for more songs: each is measured from the one before.
    dialogOpenedAt.current = getMirrorRevision();
  };

  if (!service) return null;

  const displayed: PageSection[] = [...sections.map(asPageSection), ...drafts];
  latest.current = { service, drag, changes, sections: displayed };
  const rowsBefore = displayed.map((_, index) =>
    displayed.slice(0, index).reduce((sum, section) => sum + section.songs.length, 0),
  );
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
                  <ServiceActionsMenu
                    variant="page"
                    onEdit={() => openForm("edit")}
                    onDuplicate={() => openForm("duplicate")}
                    onDelete={removeService}
                    online={online}
                  />
                </>
              )}
            </div>
          </div>
        </div>
      </div>
      <div ref={rowsBox} className="mx-auto" style={{ maxWidth: 900, padding: "0 32px 48px" }}>
        <MissingDownloadsBanner count={missingCount} online={online} onDownload={downloadMissing} />
        {displayed.map((section, index) => (
          <div key={section.sectionId}>
            <SectionDropLine active={sectionLineAt(section.sectionId)} />
            <SectionBlock
              section={section}
              playlist={service}
              queueSongs={queueSongs}
              positions={positions}
              playedIds={playedIds}
              dragState={drag.dragItem}
              dropTarget={drag.dropTarget}
              onPlay={section.songs.length > 0 ? () => void playSection(service, section) : undefined}
              entryActions={entryActions}
              onStartDragSection={(event) => drag.startDrag({ kind: "section", sectionId: section.sectionId }, event)}
              onEndDrag={drag.endDrag}
              onAddSong={() => {
                dialogOpenedAt.current = getMirrorRevision();
                setAddTarget({
                  sectionId: section.sectionId,
                  groupId: section.groupId,
                  sectionLabel: section.type === "avulso" ? section.label : null,
                });
              }}
              onRename={(label) => changes.renameSection(section, label)}
              onDelete={() => changes.deleteSection(section)}
              canManagePlaylists={canManage}
              canAddToPlaylist={canAddToPlaylist}
              animatedRows={Math.max(0, FIRST_SCREEN_ROWS - rowsBefore[index])}
              drawnRows={Math.max(0, drawnRows - rowsBefore[index])}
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
      <NewSectionModal open={newSectionOpen} onClose={() => setNewSectionOpen(false)} onConfirm={page.addDraft} />
      <AddSongToPlaylistModal
        open={addTarget !== null}
        onClose={() => setAddTarget(null)}
        onAdded={reloadAfterDialog}
        playlistId={service.id}
        sectionId={addTarget?.sectionId ?? ""}
        groupId={addTarget?.groupId ?? null}
        sectionLabel={addTarget?.sectionLabel ?? null}
      />
      <PlaylistFormModal
        open={form !== null}
        onClose={() => setForm(null)}
        onSaved={(savedId) => (form === "duplicate" ? navigate(`/services/${savedId}`) : reloadAfterDialog())}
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
        onCancel={cancelMerge}
      />
    </div>
  );
}
