// A yes-or-no confirmation, used for revoking a code and deleting a role.
import { TriangleAlert } from "lucide-react";
import { useId, type ReactNode } from "react";
import { Button, Modal } from "../../shell";
import { DialogBody, DialogButtons, DialogHeader } from "./DialogParts";

export interface ConfirmModalProps {
  open: boolean;
  title: string;
  body: ReactNode;
  confirmLabel: string;
  cancelLabel?: string;
  tone?: "danger" | "primary";
  pending?: boolean;
  onConfirm: () => void;
  onClose: () => void;
}

export function ConfirmModal({
  open,
  title,
  body,
  confirmLabel,
  cancelLabel = "Cancelar",
  tone = "danger",
  pending = false,
  onConfirm,
  onClose,
}: ConfirmModalProps) {
  const titleId = useId();
  return (
    <Modal open={open} onClose={onClose} size="sm" busy={pending} labelledBy={titleId}>
      <DialogHeader
        id={titleId}
        title={title}
        icon={
          <TriangleAlert size={17} className={tone === "danger" ? "shrink-0 text-red-400" : "shrink-0 text-blue-400"} />
        }
        onClose={onClose}
      />
      <DialogBody>
        <p className="leading-relaxed">{body}</p>
      </DialogBody>
      <DialogButtons>
        <Button variant="secondary" disabled={pending} onClick={onClose}>
          {cancelLabel}
        </Button>
        <Button variant={tone === "danger" ? "danger" : "primary"} loading={pending} onClick={onConfirm}>
          {confirmLabel}
        </Button>
      </DialogButtons>
    </Modal>
  );
}
