// One section of the service page: its sticky header, its rows and the lines a drag points at.
import { Ellipsis, GripVertical, Pencil, Play, Plus, Trash2, TriangleAlert, X } from "lucide-react";
import { memo, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import type { Playlist, Song } from "../../core";
import { SongCard } from "../../library";
import { Button, IconButton, Modal } from "../../shell";
import type { DragItem, DropTarget } from "../dragDrop";
import type { SongRow } from "../playService";
import type { Section } from "../sections";
import { MenuEntry, Popup } from "./Popup";
import { useStuck } from "./useStuck";

export type PageSection = Section<SongRow> & { isDraft: boolean };

const BLUE = "#3b82f6";
// The page sets --empty-row to a drawn row's height; until then, a list song card's.
const EMPTY_ROW_HEIGHT = "var(--empty-row, 52px)";

export function SectionDropLine({ active }: { active: boolean }) {
  return (
    <div style={{ height: 8, margin: "-2px 0", display: "flex", alignItems: "center" }}>
      {active && <div data-drop-line="" style={{ height: 3, width: "100%", borderRadius: 2, background: BLUE }} />}
    </div>
  );
}

/** The blue bar a song drag points at, laid over the rows so that none of them moves. */
function DropBar({ top, height }: { top: number | string; height: number }) {
  return (
    <div
      data-drop-bar=""
      className="pointer-events-none"
      style={{ position: "absolute", left: 0, right: 0, top, height, borderRadius: 2, background: BLUE, zIndex: 1 }}
    />
  );
}

export interface SectionHeaderProps {
  section: PageSection;
  onPlay?: () => void;
  onStartDragSection: (event: ReactMouseEvent) => void;
  onEndDrag: () => void;
  onRename: (label: string) => void;
  onDelete: () => void;
  canManagePlaylists: boolean;
}

export function SectionHeader({
  section,
  onPlay,
  onStartDragSection,
  onEndDrag,
  onRename,
  onDelete,
  canManagePlaylists,
}: SectionHeaderProps) {
  const [renaming, setRenaming] = useState(false);
  const [text, setText] = useState(section.label);
  const [menuOpen, setMenuOpen] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const menuButton = useRef<HTMLButtonElement>(null);
  const bar = useRef<HTMLDivElement>(null);
  // Only a bar held at the top has rows passing under it to blur; below, it stands on the plain
  // page, and a blur there would cost the web view a backdrop per section for nothing to see.
  const blur = useStuck(bar) ? "blur(12px)" : undefined;
  useEffect(() => setText(section.label), [section.label]);

  const commit = () => {
    setRenaming(false);
    const trimmed = text.trim();
    if (trimmed && text !== section.label) onRename(trimmed);
    else setText(section.label);
  };
  const closeMenu = () => {
    setMenuOpen(false);
    setConfirming(false);
  };
  const count = section.songs.length;

  return (
    <div
      ref={bar}
      data-section-bar=""
      className="sticky top-0 z-10 flex items-center"
      style={{
        gap: 8,
        padding: "8px 6px",
        background: "rgba(10,10,18,0.8)",
        backdropFilter: blur,
        WebkitBackdropFilter: blur,
      }}
    >
      <button
        type="button"
        aria-label="Mover seção"
        disabled={section.isDraft}
        title={section.isDraft ? "Adicione uma música para mover" : undefined}
        onMouseDown={section.isDraft ? undefined : onStartDragSection}
        onMouseUp={onEndDrag}
        style={{
          color: "#6b7280",
          cursor: section.isDraft ? "not-allowed" : "grab",
          background: "none",
          border: "none",
          opacity: section.isDraft ? 0.4 : 1,
        }}
      >
        <GripVertical size={16} />
      </button>
      {section.color && <span style={{ width: 10, height: 10, borderRadius: 3, background: section.color.bg }} />}
      {renaming ? (
        <input
          autoFocus
          value={text}
          maxLength={200}
          onChange={(event) => setText(event.target.value)}
          onBlur={commit}
          onKeyDown={(event) => {
            if (event.key === "Enter") commit();
            if (event.key === "Escape") {
              setText(section.label);
              setRenaming(false);
            }
          }}
          style={{
            fontSize: 12,
            fontWeight: 700,
            padding: "2px 6px",
            borderRadius: 6,
            background: "rgba(255,255,255,0.08)",
            color: "#fff",
            border: "1px solid rgba(255,255,255,0.2)",
          }}
        />
      ) : (
        <span
          key={section.label}
          data-section-label={section.label}
          style={{ fontSize: 12, fontWeight: 800, letterSpacing: 1, color: "#e5e7eb", textTransform: "uppercase" }}
        >
          {section.label}
        </span>
      )}
      {/* A new node for each count, as for the label: the web view left a sticky header's changed
          text unpainted (a second computer showed a section's old count after its songs moved). */}
      <span key={count} data-section-count="" style={{ fontSize: 12, color: "#6b7280" }}>
        {count}
        {section.isDraft ? " · vazia" : ""}
      </span>
      <span className="flex-1" />
      <Button
        size="sm"
        variant="ghost"
        disabled={!onPlay}
        title={onPlay ? "Tocar a partir desta seção" : "Adicione uma música primeiro"}
        onClick={onPlay}
      >
        <Play size={13} />
        Tocar
      </Button>
      {canManagePlaylists && (
        <>
          <button
            ref={menuButton}
            type="button"
            aria-label="Mais ações"
            onClick={() => (menuOpen ? closeMenu() : setMenuOpen(true))}
            style={{ color: "#9ca3af", background: "none", border: "none", padding: 4 }}
          >
            <Ellipsis size={16} />
          </button>
          <Popup open={menuOpen} anchor={menuButton} onClose={closeMenu} gap={4} align="right" minWidth={180}>
            {confirming ? (
              <div style={{ padding: 8 }}>
                <p style={{ fontSize: 12.5, color: "#e5e7eb" }}>Remover esta seção e suas músicas?</p>
                <div className="flex justify-end" style={{ gap: 6, marginTop: 10 }}>
                  <Button size="sm" variant="ghost" onClick={() => setConfirming(false)}>
                    Cancelar
                  </Button>
                  <Button
                    size="sm"
                    variant="danger"
                    onClick={() => {
                      closeMenu();
                      onDelete();
                    }}
                  >
                    Remover
                  </Button>
                </div>
              </div>
            ) : (
              <>
                {section.type === "avulso" && (
                  <MenuEntry
                    icon={<Pencil size={15} />}
                    label="Renomear"
                    onClick={() => {
                      closeMenu();
                      setRenaming(true);
                    }}
                  />
                )}
                <MenuEntry
                  icon={<Trash2 size={15} />}
                  label="Remover seção"
                  danger
                  onClick={() => setConfirming(true)}
                />
              </>
            )}
          </Popup>
        </>
      )}
    </div>
  );
}

/** What a row of the page does; one object for the page's life, so rows are drawn again only when their own look changes. */
export interface EntryActions {
  startDrag: (sectionId: string, songId: string, event: ReactMouseEvent) => void;
  endDrag: () => void;
  togglePlayed: (songId: string, played: boolean) => void;
  remove: (sectionId: string, songId: string) => void;
}

export interface SectionBlockProps {
  section: PageSection;
  playlist: Playlist;
  /** The service's songs in the player's order, each with its section. */
  queueSongs: Song[];
  /** Each row's place in the player's order, by `rowKey`. */
  positions: ReadonlyMap<string, number>;
  playedIds: ReadonlySet<string>;
  dragState: DragItem | null;
  dropTarget: DropTarget | null;
  onPlay?: () => void;
  entryActions: EntryActions;
  onStartDragSection: (event: ReactMouseEvent) => void;
  onEndDrag: () => void;
  onAddSong: () => void;
  onRename: (label: string) => void;
  onDelete: () => void;
  canManagePlaylists: boolean;
  canAddToPlaylist: boolean;
  /** How many of its first rows fade in (those of the page's first screen); the others just show. */
  animatedRows?: number;
  /** How many of its first rows are drawn; the others hold their place, empty, until the page draws them. */
  drawnRows?: number;
}

/** Played rows first, then the others, each part in position order. */
export function displayedRows(rows: readonly SongRow[], played: ReadonlySet<string>): SongRow[] {
  const sorted = [...rows].sort((a, b) => a.position - b.position);
  return [...sorted.filter((row) => played.has(row.song_id)), ...sorted.filter((row) => !played.has(row.song_id))];
}

export const rowKey = (row: Pick<SongRow, "section_id" | "song_id">) => `${row.section_id}:${row.song_id}`;

export function SectionBlock(props: SectionBlockProps) {
  const { section, playlist, queueSongs, positions, playedIds, dragState, dropTarget, entryActions } = props;
  const rows = displayedRows(section.songs, playedIds);
  const songDrag = dragState?.kind === "song";
  const targetHere = dropTarget?.kind === "song" && dropTarget.sectionId === section.sectionId ? dropTarget : null;
  const endHere = songDrag && targetHere !== null && targetHere.beforeSongId === null;
  const animated = props.animatedRows ?? Infinity;
  const drawn = props.drawnRows ?? Infinity;

  return (
    <div
      data-section-block={section.sectionId}
      style={{
        opacity: dragState?.kind === "section" && dragState.sectionId === section.sectionId ? 0.4 : 1,
        marginBottom: 8,
      }}
    >
      <SectionHeader
        section={section}
        onPlay={props.onPlay}
        onStartDragSection={props.onStartDragSection}
        onEndDrag={props.onEndDrag}
        onRename={props.onRename}
        onDelete={props.onDelete}
        canManagePlaylists={props.canManagePlaylists}
      />
      {rows.map((row, index) => (
        <ServiceEntry
          key={rowKey(row)}
          row={row}
          playlist={playlist}
          queueSongs={queueSongs}
          position={positions.get(rowKey(row)) ?? -1}
          played={playedIds.has(row.song_id)}
          before={targetHere?.beforeSongId === row.song_id}
          dragged={songDrag && dragState.sectionId === row.section_id && dragState.songId === row.song_id}
          endBar={endHere && index === rows.length - 1}
          animated={index < animated}
          delay={Math.min(index * 30, 300)}
          drawn={index < drawn}
          actions={entryActions}
        />
      ))}
      {(props.canManagePlaylists || props.canAddToPlaylist) && (
        <Button size="sm" variant="ghost" onClick={props.onAddSong} style={{ marginTop: 4 }}>
          <Plus size={13} />
          Adicionar música
        </Button>
      )}
    </div>
  );
}

interface ServiceEntryProps {
  row: SongRow;
  playlist: Playlist;
  queueSongs: Song[];
  position: number;
  played: boolean;
  before: boolean;
  dragged: boolean;
  endBar: boolean;
  animated: boolean;
  delay: number;
  drawn: boolean;
  actions: EntryActions;
}

/** One row of a section: drawn again only when its own song, place or drag look changes. */
const ServiceEntry = memo(function ServiceEntry({
  row,
  playlist,
  queueSongs,
  position,
  played,
  before,
  dragged,
  endBar,
  animated,
  delay,
  drawn,
  actions,
}: ServiceEntryProps) {
  return (
    <div
      data-drag-row=""
      data-section-id={row.section_id}
      data-song-id={row.song_id}
      className={animated ? "animate-row-entrance" : undefined}
      style={{
        animationDelay: `${delay}ms`,
        position: "relative",
        // Times the entrance's own opacity (1 once it has ended, and on rows without one).
        opacity: `calc(var(--row-entrance) * ${dragged ? 0.4 : 1})`,
        borderRadius: 10,
        transition: "opacity 80ms, background-color 80ms, outline-color 80ms",
        background: before ? "rgba(59,130,246,0.08)" : undefined,
        outline: before ? "1px solid rgba(59,130,246,0.35)" : undefined,
      }}
    >
      {/* Over the row, never in the flow: the rows stand still while a drag points at them. */}
      {before && <DropBar top={-3} height={4} />}
      {drawn ? (
        <SongCard
          song={row.song}
          variant="list"
          dragHandle={
            played ? (
              <span style={{ width: 20, display: "inline-block" }} />
            ) : (
              <button
                type="button"
                aria-label="Arrastar para reordenar"
                onMouseDown={(event) => actions.startDrag(row.section_id, row.song_id, event)}
                onMouseUp={actions.endDrag}
                className="opacity-0 group-hover:opacity-100"
                style={{
                  width: 20,
                  color: "#6b7280",
                  cursor: "grab",
                  background: "none",
                  border: "none",
                  padding: 0,
                }}
              >
                <GripVertical size={15} />
              </button>
            )
          }
          playlistContext={{
            playlist,
            songs: queueSongs,
            position,
            indexInList: position + 1,
            played,
            onTogglePlayed: () => actions.togglePlayed(row.song_id, played),
            // Always given: the song's menu offers the removal to those who manage services, and a
            // song in a service is never offered for deletion from the library.
            onRemoveFromPlaylist: () => actions.remove(row.section_id, row.song_id),
          }}
        />
      ) : (
        <div style={{ height: EMPTY_ROW_HEIGHT }} />
      )}
      {endBar && <DropBar top="100%" height={6} />}
    </div>
  );
});

export interface MergeSectionsDialogProps {
  open: boolean;
  sourceLabel: string;
  targetLabel: string;
  sourceSongCount: number;
  targetSongCount: number;
  onConfirm: () => void;
  onCancel: () => void;
}

const word = (count: number) => (count === 1 ? "música" : "músicas");

export function MergeSectionsDialog({
  open,
  sourceLabel,
  targetLabel,
  sourceSongCount,
  targetSongCount,
  onConfirm,
  onCancel,
}: MergeSectionsDialogProps) {
  return (
    <Modal open={open} onClose={onCancel} size="sm" labelledBy="merge-title">
      <div style={{ padding: 20 }}>
        <div className="flex items-start justify-between">
          <TriangleAlert size={22} color="#f59e0b" />
          <IconButton label="Fechar" onClick={onCancel}>
            <X size={16} />
          </IconButton>
        </div>
        <h2 id="merge-title" style={{ fontSize: 16, fontWeight: 700, color: "#f9fafb", marginTop: 8 }}>
          Fundir seções?
        </h2>
        <p style={{ fontSize: 13, color: "#d1d5db", marginTop: 8 }}>
          {"As "}
          {sourceSongCount} {word(sourceSongCount)}
          {" de "}
          <b>{sourceLabel}</b>
          {" serão movidas pra a seção "}
          <b>{targetLabel}</b>
          {" ("}
          {targetSongCount} {word(targetSongCount)}
          {")."}
        </p>
        <div className="flex justify-end" style={{ gap: 8, marginTop: 18 }}>
          <Button variant="ghost" onClick={onCancel}>
            Cancelar
          </Button>
          <Button onClick={onConfirm}>Fundir</Button>
        </div>
      </div>
    </Modal>
  );
}
