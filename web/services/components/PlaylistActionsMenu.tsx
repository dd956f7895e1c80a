// "Mais ações" of the service page: edit, duplicate and delete with its confirmation.
import { Copy, Ellipsis, Loader2, Pencil, Trash2, TriangleAlert } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "../../shell";
import { MenuEntry, Popup } from "./Popup";

export interface PlaylistActionsMenuProps {
  onEdit: () => void;
  onDuplicate: () => void;
  onDelete: () => void;
  confirmingDelete: boolean;
  deletingPlaylist: boolean;
  onConfirmDelete: () => void;
  onCancelDelete: () => void;
}

export function PlaylistActionsMenu(props: PlaylistActionsMenuProps) {
  const { confirmingDelete, deletingPlaylist } = props;
  const trigger = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  useEffect(() => {
    if (confirmingDelete) setOpen(true);
  }, [confirmingDelete]);
  const close = () => {
    if (deletingPlaylist) return;
    setOpen(false);
    if (confirmingDelete) props.onCancelDelete();
  };
  return (
    <>
      <button
        ref={trigger}
        type="button"
        aria-label="Mais ações"
        onClick={() => (open ? close() : setOpen(true))}
        className="flex items-center justify-center"
        style={{
          width: 38,
          height: 38,
          borderRadius: 999,
          background: "rgba(255,255,255,0.08)",
          color: "#e5e7eb",
          border: "none",
        }}
      >
        <Ellipsis size={18} />
      </button>
      <Popup open={open} anchor={trigger} onClose={close} gap={6} align="right" minWidth={200}>
        {confirmingDelete ? (
          <div style={{ padding: 8, maxWidth: 240 }}>
            <div className="flex" style={{ gap: 8, fontSize: 12.5, color: "#e5e7eb" }}>
              <TriangleAlert size={16} color="#f87171" style={{ flexShrink: 0 }} />
              Excluir este culto e todas suas seções?
            </div>
            <div className="flex justify-end" style={{ gap: 6, marginTop: 10 }}>
              <Button size="sm" variant="ghost" disabled={deletingPlaylist} onClick={props.onCancelDelete}>
                Cancelar
              </Button>
              <Button size="sm" variant="danger" disabled={deletingPlaylist} onClick={props.onConfirmDelete}>
                {deletingPlaylist && <Loader2 size={13} className="animate-spin" />}
                {deletingPlaylist ? "Excluindo…" : "Excluir"}
              </Button>
            </div>
          </div>
        ) : (
          <>
            <MenuEntry
              icon={<Pencil size={15} />}
              label="Editar culto"
              onClick={() => {
                setOpen(false);
                props.onEdit();
              }}
            />
            <MenuEntry
              icon={<Copy size={15} />}
              label="Duplicar culto"
              onClick={() => {
                setOpen(false);
                props.onDuplicate();
              }}
            />
            <MenuEntry icon={<Trash2 size={15} />} label="Excluir culto" danger onClick={props.onDelete} />
          </>
        )}
      </Popup>
    </>
  );
}
