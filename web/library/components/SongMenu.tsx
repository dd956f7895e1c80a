// The "Mais ações" menu of a song card, with the in-place confirmation of a deletion.
import { Ellipsis, FileDown, HardDriveDownload, Pencil, Trash2, TriangleAlert, X } from "lucide-react";
import { useCallback, useLayoutEffect, useRef, useState, type MouseEvent, type RefObject } from "react";
import { createPortal } from "react-dom";
import { usePermission } from "../../core";
import { Button, MenuEntry, toastError, useAnchoredPopup } from "../../shell";

export interface SongMenuProps {
  onEdit?: () => void;
  onDelete?: () => Promise<void>;
  onDeleteFromDevice?: () => void;
  onExportMp3?: () => void;
  isDownloadedOnDevice?: boolean;
  onRemoveFromPlaylist?: () => void;
  online?: boolean;
}

const GAP = 6;
const MARGIN = 12;

/** Where the menu stands: below the trigger, or above it when it does not fit below and above has more room. */
export function menuPosition(
  trigger: DOMRect,
  menuHeight: number | null,
  windowHeight: number,
): { top: number; right: number } {
  const below = windowHeight - trigger.bottom - MARGIN;
  const above = trigger.top - MARGIN;
  const upwards = menuHeight !== null && menuHeight > below && above > below;
  return {
    top: upwards ? trigger.top - menuHeight - GAP : trigger.bottom + GAP,
    right: window.innerWidth - trigger.right,
  };
}

// The entries' icons stand at the first line of a label that may have a hint under it.
const ICON_STYLE = { marginTop: 1, flexShrink: 0 };

export function SongMenu(props: SongMenuProps) {
  const [open, setOpen] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const triggerRef = useRef<HTMLButtonElement>(null);

  const close = useCallback(() => {
    setOpen(false);
    setConfirming(false);
  }, []);

  return (
    <>
      <button
        ref={triggerRef}
        type="button"
        aria-label="Mais ações"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={(event: MouseEvent) => {
          event.stopPropagation();
          if (open) close();
          else setOpen(true);
        }}
        className={`flex shrink-0 items-center justify-center hover:bg-white/10 ${open ? "opacity-100" : "pointer-events-none opacity-0 group-hover/card:pointer-events-auto group-hover/card:opacity-100"}`}
        style={{
          width: 36,
          height: 36,
          borderRadius: 9999,
          border: "none",
          background: open ? "rgba(255,255,255,0.08)" : "transparent",
          color: "#d1d5db",
          transition: "opacity 0.15s",
        }}
      >
        <Ellipsis size={18} />
      </button>
      {/* Mounted only while open: a list of many cards carries no idle menus. */}
      {open && (
        <SongMenuPopup
          {...props}
          triggerRef={triggerRef}
          close={close}
          setOpen={setOpen}
          confirming={confirming}
          setConfirming={setConfirming}
          deleting={deleting}
          setDeleting={setDeleting}
        />
      )}
    </>
  );
}

interface SongMenuPopupProps extends SongMenuProps {
  triggerRef: RefObject<HTMLButtonElement | null>;
  close: () => void;
  setOpen: (open: boolean) => void;
  confirming: boolean;
  setConfirming: (confirming: boolean) => void;
  deleting: boolean;
  setDeleting: (deleting: boolean) => void;
}

function SongMenuPopup({
  onEdit,
  onDelete,
  onDeleteFromDevice,
  onExportMp3,
  isDownloadedOnDevice,
  onRemoveFromPlaylist,
  online = true,
  triggerRef,
  close,
  setOpen,
  confirming,
  setConfirming,
  deleting,
  setDeleting,
}: SongMenuPopupProps) {
  const canManageSongs = usePermission("manage_songs");
  const canManagePlaylists = usePermission("manage_playlists");
  const [menuHeight, setMenuHeight] = useState<number | null>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const refs = useRef([triggerRef, menuRef]).current;

  const position = useAnchoredPopup(
    true,
    () =>
      triggerRef.current
        ? menuPosition(triggerRef.current.getBoundingClientRect(), menuHeight, window.innerHeight)
        : null,
    refs,
    close,
  );
  useLayoutEffect(() => {
    if (menuRef.current) setMenuHeight(menuRef.current.offsetHeight);
  }, [confirming, position]);
  const placed = triggerRef.current
    ? menuPosition(triggerRef.current.getBoundingClientRect(), menuHeight, window.innerHeight)
    : position;

  const run = (action?: () => void) => {
    close();
    action?.();
  };
  const confirmDelete = async () => {
    if (!onDelete) return;
    setDeleting(true);
    try {
      await onDelete();
      setOpen(false);
    } catch (error) {
      toastError(error instanceof Error ? error.message : String(error));
    } finally {
      setDeleting(false);
      setConfirming(false);
    }
  };
  const offlineTitle = online ? undefined : "Sem conexão";

  if (!placed) return null;
  return createPortal(
    <div
      ref={menuRef}
      role="menu"
      onClick={(event) => event.stopPropagation()}
      className="animate-fade-slide-in"
      style={{
        position: "fixed",
        top: placed.top,
        right: placed.right,
        minWidth: 200,
        zIndex: 9999,
        padding: 6,
        borderRadius: 12,
        background: "#151a24",
        border: "1px solid rgba(255,255,255,0.08)",
        boxShadow: "0 18px 40px -10px rgba(0,0,0,0.7)",
      }}
    >
      {confirming ? (
        <div style={{ padding: 8, maxWidth: 240 }}>
          <div className="flex" style={{ gap: 8, fontSize: 13, color: "#e5e7eb", marginBottom: 10 }}>
            <TriangleAlert size={16} color="#f87171" style={{ flexShrink: 0, marginTop: 1 }} />
            <span>Excluir esta música da biblioteca? Essa ação não pode ser desfeita.</span>
          </div>
          <div className="flex justify-end" style={{ gap: 8 }}>
            <Button size="sm" variant="secondary" disabled={deleting} onClick={() => setConfirming(false)}>
              Cancelar
            </Button>
            <Button
              size="sm"
              variant="danger"
              disabled={deleting}
              loading={deleting}
              onClick={() => void confirmDelete()}
            >
              {!deleting && <Trash2 size={13} />}
              {deleting ? "Excluindo…" : "Excluir"}
            </Button>
          </div>
        </div>
      ) : (
        <>
          {onEdit && canManageSongs && (
            <MenuEntry
              icon={<Pencil size={15} style={ICON_STYLE} />}
              label="Editar"
              disabled={!online}
              title={offlineTitle}
              onClick={() => run(onEdit)}
            />
          )}
          {isDownloadedOnDevice && onExportMp3 && (
            <MenuEntry
              icon={<FileDown size={15} style={ICON_STYLE} />}
              label="Exportar como MP3"
              hint="Salva na pasta Downloads"
              onClick={() => run(onExportMp3)}
            />
          )}
          {isDownloadedOnDevice && onDeleteFromDevice && (
            <MenuEntry
              icon={<HardDriveDownload size={15} style={ICON_STYLE} />}
              label="Apagar do dispositivo"
              hint="Libera espaço — pode baixar de novo"
              onClick={() => run(onDeleteFromDevice)}
            />
          )}
          {onRemoveFromPlaylist && canManagePlaylists && (
            <MenuEntry
              icon={<X size={15} style={ICON_STYLE} />}
              label="Remover deste culto"
              disabled={!online}
              title={offlineTitle}
              onClick={() => run(onRemoveFromPlaylist)}
            />
          )}
          {!onRemoveFromPlaylist && canManageSongs && (
            <MenuEntry
              icon={<Trash2 size={15} style={ICON_STYLE} />}
              label="Excluir da biblioteca"
              danger
              disabled={!online}
              title={offlineTitle}
              onClick={() => setConfirming(true)}
            />
          )}
        </>
      )}
    </div>,
    document.body,
  );
}
