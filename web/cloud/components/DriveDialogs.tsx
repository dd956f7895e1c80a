// The two dialogs of the integrations tab: swapping the Drive account and disconnecting it.
import { RefreshCw, TriangleAlert } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { Button, Modal } from "../../shell";
import { estimateMigrationMinutes, formatTransferSize, songs } from "../formatting";
import { ACCENT, accentButton } from "./DriveCards";

export const DISCONNECT_CONFIRM_WORD = "desconectar";

function SwapStep({ n, children }: { n: number; children: ReactNode }) {
  return (
    <li className="flex gap-2 text-[13px] text-gray-300">
      <span className="font-semibold" style={{ color: ACCENT }}>{`${n}.`}</span>
      <span>{children}</span>
    </li>
  );
}

export function SwapAccountModal({
  open,
  currentEmail,
  songsCount,
  totalBytes,
  onConfirm,
  onCancel,
}: {
  open: boolean;
  currentEmail: string;
  songsCount: number;
  totalBytes: number;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const count = songs(songsCount);
  return (
    <Modal open={open} onClose={onCancel} labelledBy="swap-drive-title">
      <div className="p-5">
        <h2 id="swap-drive-title" className="flex items-center gap-2 text-[16px] font-semibold text-white">
          <RefreshCw size={18} color={ACCENT} aria-hidden="true" />
          Trocar a conta do Drive
        </h2>
        <p className="mt-3 text-[13px] text-gray-300">
          Você tem <strong>{`${count} (${formatTransferSize(totalBytes)})`}</strong> guardadas em{" "}
          <strong>{currentEmail}</strong>. Ao trocar:
        </p>
        <ol className="mt-3 space-y-2">
          <SwapStep n={1}>
            O Hymnarion vai <strong>{`baixar todas as ${count}`}</strong> da conta atual pra este dispositivo.
          </SwapStep>
          <SwapStep n={2}>
            Você vai logar na conta nova. O Hymnarion vai <strong>subir tudo de novo</strong> nessa conta.
          </SwapStep>
          <SwapStep n={3}>
            A pasta na conta antiga <strong>não é apagada</strong>. Você pode deletar manualmente depois se quiser.
          </SwapStep>
        </ol>
        <p className="mt-3 flex items-start gap-2 text-[12.5px] text-amber-200">
          <TriangleAlert size={14} className="mt-0.5 shrink-0" color="#fbbf24" aria-hidden="true" />
          <span>
            Estimativa: <strong>{`~${estimateMigrationMinutes(totalBytes)} min`}</strong>. Não feche o app durante a
            migração — outros membros não conseguem baixar até terminar.
          </span>
        </p>
        <div className="mt-5 flex gap-2">
          <Button variant="secondary" fullWidth onClick={onCancel}>
            Cancelar
          </Button>
          <Button fullWidth style={accentButton} onClick={onConfirm}>
            Entendi, trocar conta
          </Button>
        </div>
      </div>
    </Modal>
  );
}

export function DisconnectDriveModal({
  open,
  email,
  songsCount,
  onConfirm,
  onCancel,
}: {
  open: boolean;
  email: string;
  songsCount: number;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const [typed, setTyped] = useState("");
  useEffect(() => {
    if (!open) setTyped("");
  }, [open]);
  const confirmed = typed.trim().toLowerCase() === DISCONNECT_CONFIRM_WORD;
  return (
    <Modal open={open} onClose={onCancel} closeOnBackdrop={typed.trim() === ""} labelledBy="disconnect-drive-title">
      <div className="p-5">
        <h2 id="disconnect-drive-title" className="flex items-center gap-2 text-[16px] font-semibold text-white">
          <TriangleAlert size={18} color="#ef4444" aria-hidden="true" />
          Desconectar o Drive?
        </h2>
        <p className="mt-3 text-[13px] text-gray-300">
          A conta <strong>{email}</strong> vai ser removida do Hymnarion. As <strong>{songs(songsCount)}</strong> que
          estão no backup continuam no Drive — mas novos uploads param até reconectar.
        </p>
        <input
          className="mt-4 w-full rounded-lg border border-white/10 bg-white/[0.04] px-3 py-2 text-[13px] text-white outline-none focus:border-white/30"
          placeholder={'digite "desconectar" pra confirmar'}
          value={typed}
          onChange={(event) => setTyped(event.target.value)}
        />
        <div className="mt-5 flex gap-2">
          <Button variant="secondary" fullWidth onClick={onCancel}>
            Cancelar
          </Button>
          <Button variant="danger" fullWidth disabled={!confirmed} onClick={onConfirm}>
            Desconectar
          </Button>
        </div>
      </div>
    </Modal>
  );
}
