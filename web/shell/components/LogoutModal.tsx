// The way out: change organisation or sign out.
import { Modal } from "./Modal";
import { Button } from "./Button";

export interface LogoutModalProps {
  open: boolean;
  orgName: string | null;
  onExitOrg: () => void;
  onSignOut: () => void;
  onClose: () => void;
}

function Choice({ title, sub }: { title: string; sub: string }) {
  return (
    <span className="flex flex-col items-start text-left" style={{ gap: 2 }}>
      <span>{title}</span>
      <span style={{ fontSize: 11.5, fontWeight: 400, opacity: 0.75 }}>{sub}</span>
    </span>
  );
}

export function LogoutModal({ open, orgName, onExitOrg, onSignOut, onClose }: LogoutModalProps) {
  const exitSub = orgName ? `Sair de "${orgName}" e voltar pro seletor` : "Voltar pro seletor de organização";
  return (
    <Modal open={open} onClose={onClose} size="sm" labelledBy="logout-modal-title">
      <div style={{ padding: 22 }}>
        <h2 id="logout-modal-title" style={{ fontSize: 17, fontWeight: 600, color: "#f3f4f6" }}>
          O que você quer fazer?
        </h2>
        <p style={{ fontSize: 13, color: "#9ca3af", marginTop: 6, marginBottom: 18 }}>
          Escolha entre trocar de organização ou sair da conta.
        </p>
        <div className="flex flex-col" style={{ gap: 8 }}>
          <Button fullWidth onClick={onExitOrg} style={{ justifyContent: "flex-start" }}>
            <Choice title="Trocar de organização" sub={exitSub} />
          </Button>
          <Button fullWidth variant="secondary" onClick={onSignOut} style={{ justifyContent: "flex-start" }}>
            <Choice title="Sair da conta" sub="Encerrar sessão e voltar pra tela de login" />
          </Button>
          <Button fullWidth variant="ghost" onClick={onClose}>
            Cancelar
          </Button>
        </div>
      </div>
    </Modal>
  );
}
