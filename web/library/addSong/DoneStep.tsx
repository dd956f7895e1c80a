// The done step: the song added, where it went, and the ways on.
import { Check } from "lucide-react";
import type { ReactNode } from "react";
import { PrimaryButton, SecondaryButton } from "../forms/songForm";

export interface DoneStepProps {
  /** Added from a service's section rather than the library. */
  inService: boolean;
  backgroundDownload: boolean;
  placementFailed: boolean;
  picture: ReactNode;
  title: string;
  artist: string;
  onFinish: () => void;
  onAnother: () => void;
}

export function DoneStep(props: DoneStepProps) {
  const { inService, backgroundDownload, placementFailed, picture, title, artist, onFinish, onAnother } = props;
  return (
    <div className="flex flex-col items-center text-center" style={{ gap: 12 }}>
      <div
        className="animate-pop-in flex items-center justify-center"
        style={{ width: 56, height: 56, borderRadius: 9999, background: "#16a34a" }}
      >
        <Check size={28} color="#fff" strokeWidth={3} />
      </div>
      <div style={{ fontSize: 16, fontWeight: 700, color: "#f9fafb" }}>
        {inService ? "Música adicionada ao culto!" : "Música adicionada!"}
      </div>
      <div style={{ fontSize: 12.5, color: "#9ca3af" }}>
        {backgroundDownload
          ? "Baixando em background — acompanhe o progresso no canto inferior"
          : "Pronta para tocar na biblioteca"}
      </div>
      {placementFailed && (
        <div
          style={{
            padding: "8px 12px",
            borderRadius: 10,
            background: "rgba(217,119,6,0.12)",
            border: "1px solid rgba(245,158,11,0.35)",
            color: "#fcd34d",
            fontSize: 12.5,
          }}
        >
          Música adicionada à biblioteca, mas não foi possível adicionar ao culto. Adicione pela aba "Da biblioteca".
        </div>
      )}
      <div
        className="flex w-full items-center text-left"
        style={{ gap: 10, padding: 10, borderRadius: 12, background: "rgba(255,255,255,0.04)" }}
      >
        <div className="shrink-0 overflow-hidden" style={{ width: 40, height: 40, borderRadius: 8 }}>
          {picture}
        </div>
        <div className="min-w-0">
          <div className="truncate" style={{ fontSize: 13.5, fontWeight: 600, color: "#f3f4f6" }}>
            {title}
          </div>
          <div className="truncate" style={{ fontSize: 12, color: "#9ca3af" }}>
            {artist}
          </div>
        </div>
      </div>
      <div className="flex w-full" style={{ gap: 8 }}>
        <SecondaryButton onClick={onFinish}>{inService ? "Concluído" : "Ver biblioteca"}</SecondaryButton>
        <PrimaryButton onClick={onAnother}>Adicionar outra</PrimaryButton>
      </div>
    </div>
  );
}
