// Creating an invite code: an optional label and how long the code lasts. The backend makes the code.
import { useId, useState } from "react";
import { TEXT_FIELD_MAX_LENGTH } from "../../core";
import { LengthLimitNote, Modal, toastError, toastSuccess } from "../../shell";
import { createInviteCode, GENERIC_FAILURE } from "../actions";
import { DEFAULT_INVITE_EXPIRY, INVITE_EXPIRY_LABELS, type InviteExpiry } from "../invites";
import { CancelAndAct, DialogBody, DialogHeader, ErrorLine, useFocusOnOpen } from "./DialogParts";

export interface InviteCodeModalProps {
  open: boolean;
  orgId: string;
  onClose: () => void;
  onCreated: () => void;
}

export const INVITE_LABEL_MAX_LENGTH = TEXT_FIELD_MAX_LENGTH;

/** Stays mounted with the tab, so a cancelled label and choice are there at the next opening. */
export function InviteCodeModal({ open, orgId, onClose, onCreated }: InviteCodeModalProps) {
  const titleId = useId();
  const [label, setLabel] = useState("");
  const [expiry, setExpiry] = useState<InviteExpiry>(DEFAULT_INVITE_EXPIRY);
  const [pending, setPending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const field = useFocusOnOpen(open);

  const create = async () => {
    if (pending) return;
    setPending(true);
    setError(null);
    const done = await createInviteCode(orgId, label, expiry);
    if (!done) {
      toastError("Algo deu errado", "Tente novamente.");
      setError(GENERIC_FAILURE);
      setPending(false);
      return;
    }
    setLabel("");
    setExpiry(DEFAULT_INVITE_EXPIRY);
    setPending(false);
    toastSuccess("Código gerado");
    onCreated();
    onClose();
  };

  return (
    <Modal open={open} onClose={onClose} busy={pending} closeOnBackdrop={label.trim() === ""} labelledBy={titleId}>
      <DialogHeader id={titleId} title="Novo código de convite" onClose={onClose} />
      <DialogBody>
        <label className="flex flex-col gap-1.5">
          <span className="text-[12.5px] font-medium text-gray-300">Para quem é? (opcional)</span>
          <input
            ref={field}
            value={label}
            maxLength={INVITE_LABEL_MAX_LENGTH}
            placeholder="Ex: Pro pessoal do louvor"
            onChange={(event) => setLabel(event.target.value)}
            className="w-full rounded-lg border border-white/10 bg-white/[0.04] px-3 py-2.5 text-[13.5px] text-gray-100 outline-none placeholder:text-gray-500 focus:border-blue-500/60"
          />
          <LengthLimitNote value={label} max={INVITE_LABEL_MAX_LENGTH} />
          <span className="text-[12px] text-gray-500">Só você vê esse rótulo — ajuda a lembrar pra quem criou.</span>
        </label>
        <div className="flex flex-col gap-1.5">
          <span className="text-[12.5px] font-medium text-gray-300">Expiração</span>
          <div role="radiogroup" aria-label="Expiração" className="grid grid-cols-2 gap-2">
            {INVITE_EXPIRY_LABELS.map((choice) => (
              <button
                key={choice.key}
                type="button"
                role="radio"
                aria-checked={expiry === choice.key}
                onClick={() => setExpiry(choice.key)}
                className={`rounded-lg border px-3 py-2 text-[13px] font-medium transition-colors ${
                  expiry === choice.key
                    ? "border-blue-500/60 bg-blue-500/15 text-blue-200"
                    : "border-white/10 bg-white/[0.03] text-gray-300 hover:bg-white/[0.06]"
                }`}
              >
                {choice.label}
              </button>
            ))}
          </div>
        </div>
        <ErrorLine text={error} />
      </DialogBody>
      <CancelAndAct onCancel={onClose} onAct={() => void create()} disabled={pending}>
        {pending ? "Gerando…" : "Gerar código"}
      </CancelAndAct>
    </Modal>
  );
}
