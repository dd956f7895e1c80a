// Pieces every dialog of these screens shares: the title row with its close button, the error
// line, the button row and the focus on the dialog's field.
import { X } from "lucide-react";
import { useEffect, useRef, type ReactNode } from "react";
import { Button, IconButton } from "../../shell";

export function DialogHeader({
  id,
  title,
  icon,
  tone,
  onClose,
}: {
  id: string;
  title: ReactNode;
  icon?: ReactNode;
  tone?: "danger";
  onClose: () => void;
}) {
  return (
    <div className="flex items-center justify-between gap-3 px-5 pt-4 pb-2">
      <h2
        id={id}
        className={`flex min-w-0 items-center gap-2 text-[15px] font-semibold ${tone === "danger" ? "text-red-400" : "text-gray-100"}`}
      >
        {icon}
        <span className="truncate">{title}</span>
      </h2>
      <IconButton label="Fechar" size="sm" onClick={onClose}>
        <X size={16} />
      </IconButton>
    </div>
  );
}

export function ErrorLine({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <p role="alert" className="rounded-lg border border-red-500/20 bg-red-500/10 px-3 py-2 text-[12.5px] text-red-300">
      {text}
    </p>
  );
}

export function DialogBody({ children }: { children: ReactNode }) {
  return <div className="flex flex-col gap-3 px-5 pb-2 text-[13px] text-gray-300">{children}</div>;
}

export function DialogButtons({ children }: { children: ReactNode }) {
  return <div className="flex justify-end gap-2 px-5 pt-2 pb-4">{children}</div>;
}

/** The button row of a dialog that asks before it acts: "Cancelar", then the action. */
export function CancelAndAct({
  onCancel,
  onAct,
  disabled,
  danger,
  children,
}: {
  onCancel: () => void;
  onAct: () => void;
  disabled: boolean;
  danger?: boolean;
  children: ReactNode;
}) {
  return (
    <DialogButtons>
      <Button variant="secondary" onClick={onCancel}>
        Cancelar
      </Button>
      <Button variant={danger ? "danger" : "primary"} disabled={disabled} onClick={onAct}>
        {children}
      </Button>
    </DialogButtons>
  );
}

/** A field that takes the focus each time its dialog opens. */
export function useFocusOnOpen(open: boolean) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (open) field.current?.focus();
  }, [open]);
  return field;
}
