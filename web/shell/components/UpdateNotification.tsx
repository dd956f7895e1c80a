// The notice of a downloaded update, bottom right, inside the signed-in root.
import { ArrowUpCircle, Loader2 } from "lucide-react";
import type { ReactNode } from "react";
import { useUpdateMachine, type UpdateMachineOptions } from "../updates/useUpdateMachine";
import { Button } from "./Button";

export type UpdateNotificationProps = Partial<UpdateMachineOptions>;

const nothingPlays = () => false;

function UpdateCard({ children }: { children: ReactNode }) {
  return (
    <div
      role="status"
      className="animate-fade-slide-in fixed z-40 flex items-start"
      style={{
        bottom: 16,
        right: 16,
        width: 320,
        gap: 12,
        padding: 14,
        borderRadius: 14,
        background: "rgba(17,17,27,0.85)",
        backdropFilter: "blur(16px)",
        WebkitBackdropFilter: "blur(16px)",
        border: "1px solid rgba(255,255,255,0.08)",
        boxShadow: "0 16px 40px -12px rgba(0,0,0,0.6)",
      }}
    >
      {children}
    </div>
  );
}

/**
 * `isPlaying` comes from the player: an install or a check waits while a song plays. Until the
 * composition root passes it, nothing can be playing.
 */
export function UpdateNotification({ isPlaying = nothingPlays, checkForUpdate, restart }: UpdateNotificationProps) {
  const { view, restartNow, skip } = useUpdateMachine({ isPlaying, checkForUpdate, restart });
  if (view.kind === "idle") return null;
  if (view.kind === "installing") {
    return (
      <UpdateCard>
        <Loader2 size={20} color="#22c55e" className="animate-spin" style={{ flexShrink: 0 }} />
        <div>
          <div style={{ fontSize: 14, fontWeight: 600, color: "#f3f4f6" }}>Aplicando atualização…</div>
          <div style={{ fontSize: 12.5, color: "#9ca3af", marginTop: 2 }}>O app vai reiniciar em instantes.</div>
        </div>
      </UpdateCard>
    );
  }
  return (
    <UpdateCard>
      <ArrowUpCircle size={20} color="#3b82f6" style={{ flexShrink: 0 }} />
      <div className="min-w-0 flex-1">
        <div style={{ fontSize: 14, fontWeight: 600, color: "#f3f4f6" }}>Há uma nova atualização disponível</div>
        <div style={{ fontSize: 12.5, color: "#9ca3af", marginTop: 2 }}>
          Já baixada. Reinicie pra aplicar, ou pule pra depois.
        </div>
        <div className="flex" style={{ gap: 8, marginTop: 10 }}>
          <Button size="sm" onClick={restartNow}>
            Reiniciar agora
          </Button>
          <Button size="sm" variant="ghost" onClick={skip}>
            Pular
          </Button>
        </div>
        <div style={{ fontSize: 11, color: "#6b7280", marginTop: 8 }}>
          Sem resposta em 2h, aplicada automaticamente (nunca durante um culto).
        </div>
      </div>
    </UpdateCard>
  );
}
