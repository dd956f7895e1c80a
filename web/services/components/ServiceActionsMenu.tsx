// "Mais ações" of a service in the list: edit, duplicate, and delete after a confirmation.
import { Copy, Ellipsis, Loader2, Pencil, Trash2, TriangleAlert } from "lucide-react";
import { useRef, useState } from "react";
import { Button } from "../../shell";
import { MenuEntry, Popup } from "./Popup";

export interface ServiceActionsMenuProps {
  onEdit: () => void;
  onDuplicate: () => void;
  /** Resolves on success; rejects with the text to show. */
  onDelete: () => Promise<void>;
  dark?: boolean;
  online: boolean;
}

export function ServiceActionsMenu({ onEdit, onDuplicate, onDelete, dark, online }: ServiceActionsMenuProps) {
  const trigger = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const offline = online ? undefined : "Sem conexão";

  const close = () => {
    if (deleting) return;
    setOpen(false);
    setConfirming(false);
    setFailure(null);
  };
  const remove = async () => {
    setDeleting(true);
    setFailure(null);
    try {
      await onDelete();
      setDeleting(false);
      setOpen(false);
      setConfirming(false);
    } catch (error) {
      setFailure(error instanceof Error && error.message ? error.message : "Erro");
      setDeleting(false);
    }
  };

  return (
    <span onClick={(event) => event.stopPropagation()} onMouseDown={(event) => event.stopPropagation()}>
      <button
        ref={trigger}
        type="button"
        aria-label="Mais ações"
        onClick={() => (open ? close() : setOpen(true))}
        className={`flex items-center justify-center transition-opacity ${open ? "opacity-100" : "opacity-0 group-hover:opacity-100"}`}
        style={{
          width: 30,
          height: 30,
          borderRadius: 999,
          border: "none",
          background: dark ? "rgba(255,255,255,0.16)" : "rgba(255,255,255,0.06)",
          color: "#e5e7eb",
        }}
      >
        <Ellipsis size={16} />
      </button>
      <Popup open={open} anchor={trigger} onClose={close} gap={6} align="right" minWidth={200}>
        {confirming ? (
          <div style={{ padding: 8, maxWidth: 240 }}>
            <div className="flex" style={{ gap: 8, fontSize: 12.5, color: "#e5e7eb" }}>
              <TriangleAlert size={16} color="#f87171" style={{ flexShrink: 0 }} />
              Excluir este culto? Essa ação não pode ser desfeita.
            </div>
            {failure && <p style={{ color: "#f87171", fontSize: 12, marginTop: 8 }}>{failure}</p>}
            <div className="flex justify-end" style={{ gap: 6, marginTop: 10 }}>
              <Button size="sm" variant="ghost" disabled={deleting} onClick={() => setConfirming(false)}>
                Cancelar
              </Button>
              <Button size="sm" variant="danger" disabled={deleting} onClick={() => void remove()}>
                {deleting && <Loader2 size={13} className="animate-spin" />}
                {deleting ? "Excluindo…" : "Excluir"}
              </Button>
            </div>
          </div>
        ) : (
          <>
            <MenuEntry
              icon={<Pencil size={15} />}
              label="Editar"
              disabled={!online}
              title={offline}
              onClick={() => {
                close();
                onEdit();
              }}
            />
            <MenuEntry
              icon={<Copy size={15} />}
              label="Duplicar"
              disabled={!online}
              title={offline}
              onClick={() => {
                close();
                onDuplicate();
              }}
            />
            <MenuEntry
              icon={<Trash2 size={15} />}
              label="Excluir"
              danger
              disabled={!online}
              title={offline}
              onClick={() => setConfirming(true)}
            />
          </>
        )}
      </Popup>
    </span>
  );
}
