// "Mais ações" of a service: edit, duplicate, and delete after a confirmation; on a card of the
// services list ("row") and in the header of the service page ("page"), which word it differently.
import { Copy, Ellipsis, Loader2, Pencil, Trash2, TriangleAlert } from "lucide-react";
import { useRef, useState, type CSSProperties } from "react";
import { Button } from "../../shell";
import { MenuEntry, Popup } from "./Popup";

interface MenuVariant {
  edit: string;
  duplicate: string;
  remove: string;
  question: string;
  /** Whether the entries are disabled offline (else the confirmed deletion does nothing offline). */
  offlineDisabled: boolean;
  /** Whether a failed deletion stays in the confirmation with its text (else back to the entries). */
  showsFailure: boolean;
}

const VARIANTS: Record<"row" | "page", MenuVariant> = {
  row: {
    edit: "Editar",
    duplicate: "Duplicar",
    remove: "Excluir",
    question: "Excluir este culto? Essa ação não pode ser desfeita.",
    offlineDisabled: true,
    showsFailure: true,
  },
  page: {
    edit: "Editar culto",
    duplicate: "Duplicar culto",
    remove: "Excluir culto",
    question: "Excluir este culto e todas suas seções?",
    offlineDisabled: false,
    showsFailure: false,
  },
};

export interface ServiceActionsMenuProps {
  variant: "row" | "page";
  onEdit: () => void;
  onDuplicate: () => void;
  /** Resolves on success; rejects with the text to show. */
  onDelete: () => Promise<void>;
  online: boolean;
  /** The lighter trigger of the today card. */
  dark?: boolean;
}

function triggerStyle(variant: "row" | "page", dark: boolean | undefined): CSSProperties {
  const [size, background] =
    variant === "page"
      ? [38, "rgba(255,255,255,0.08)"]
      : [30, dark ? "rgba(255,255,255,0.16)" : "rgba(255,255,255,0.06)"];
  return { width: size, height: size, borderRadius: 999, border: "none", background, color: "#e5e7eb" };
}

export function ServiceActionsMenu({ variant, onEdit, onDuplicate, onDelete, online, dark }: ServiceActionsMenuProps) {
  const texts = VARIANTS[variant];
  const trigger = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const disabled = texts.offlineDisabled && !online;
  const offline = disabled ? "Sem conexão" : undefined;

  const close = () => {
    if (deleting) return;
    setOpen(false);
    setConfirming(false);
    setFailure(null);
  };
  const remove = async () => {
    if (variant === "page" && !online) return;
    setDeleting(true);
    setFailure(null);
    try {
      await onDelete();
      setDeleting(false);
      setOpen(false);
      setConfirming(false);
    } catch (error) {
      setDeleting(false);
      if (texts.showsFailure) setFailure(error instanceof Error && error.message ? error.message : "Erro");
      else setConfirming(false);
    }
  };
  const choose = (action: () => void) => () => {
    close();
    action();
  };

  // Neither clicks nor keys reach the card around the menu: Enter here never opens the service.
  const stop = (event: { stopPropagation: () => void }) => event.stopPropagation();
  const hover =
    variant === "row" ? `transition-opacity ${open ? "opacity-100" : "opacity-0 group-hover:opacity-100"}` : "";
  return (
    <span onClick={stop} onMouseDown={stop} onKeyDown={stop}>
      <button
        ref={trigger}
        type="button"
        aria-label="Mais ações"
        onClick={() => (open ? close() : setOpen(true))}
        className={`flex items-center justify-center ${hover}`}
        style={triggerStyle(variant, dark)}
      >
        <Ellipsis size={variant === "page" ? 18 : 16} />
      </button>
      {/* Mounted only while open: a list of 300 services carries no 300 idle pop-ups. */}
      {open && (
        <Popup open anchor={trigger} onClose={close} gap={6} align="right" minWidth={200}>
          {confirming ? (
            <div style={{ padding: 8, maxWidth: 240 }}>
              <div className="flex" style={{ gap: 8, fontSize: 12.5, color: "#e5e7eb" }}>
                <TriangleAlert size={16} color="#f87171" style={{ flexShrink: 0 }} />
                {texts.question}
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
                label={texts.edit}
                disabled={disabled}
                title={offline}
                onClick={choose(onEdit)}
              />
              <MenuEntry
                icon={<Copy size={15} />}
                label={texts.duplicate}
                disabled={disabled}
                title={offline}
                onClick={choose(onDuplicate)}
              />
              <MenuEntry
                icon={<Trash2 size={15} />}
                label={texts.remove}
                danger
                disabled={disabled}
                title={offline}
                onClick={() => setConfirming(true)}
              />
            </>
          )}
        </Popup>
      )}
    </span>
  );
}
