// The strip above the library that says where the cloud backup stands.
import { CircleAlert, CloudOff, CloudUpload, HardDrive, WifiOff, type LucideIcon } from "lucide-react";
import { useEffect, useState } from "react";
import { useOnline } from "../../core";
import { Button } from "../../shell";
import { cloudServices, type CloudStatus, type InitialBackupProgress } from "../cloudServices";

type Tone = "neutral" | "blue" | "red" | "amber";

const TONES: Record<Tone, { background: string; border: string; color: string }> = {
  neutral: { background: "rgba(255,255,255,0.04)", border: "rgba(255,255,255,0.08)", color: "#d1d5db" },
  blue: { background: "rgba(37,99,235,0.12)", border: "rgba(59,130,246,0.35)", color: "#93c5fd" },
  red: { background: "rgba(220,38,38,0.12)", border: "rgba(239,68,68,0.35)", color: "#fca5a5" },
  amber: { background: "rgba(217,119,6,0.12)", border: "rgba(245,158,11,0.35)", color: "#fcd34d" },
};

interface BannerLook {
  tone: Tone;
  icon: LucideIcon;
  text: string;
  button?: { label: string; danger?: boolean };
}

export function backupBannerLook({
  failedCount,
  hasLocalOnly,
  status,
  online,
  progress,
}: {
  failedCount: number;
  hasLocalOnly: boolean;
  status: CloudStatus;
  online: boolean;
  progress: InitialBackupProgress;
}): BannerLook | null {
  if (!online && failedCount > 0) {
    return {
      tone: "neutral",
      icon: WifiOff,
      text: `Sem internet — backup vai retomar quando conectar (${failedCount} ${failedCount === 1 ? "pendente" : "pendentes"})`,
    };
  }
  if (progress.inProgress && progress.total > 0) {
    const failed = progress.failed > 0 ? ` · ${progress.failed} falharam` : "";
    return {
      tone: "blue",
      icon: CloudUpload,
      text: `Subindo pro Drive: ${progress.uploaded}/${progress.total}${failed}`,
    };
  }
  if (status === "disconnected" && hasLocalOnly) {
    return {
      tone: "neutral",
      icon: HardDrive,
      text: "Sem backup configurado — músicas salvas apenas no dispositivo",
      button: { label: "Configurar" },
    };
  }
  if (failedCount === 0) return null;
  if (status === "quota_full")
    return {
      tone: "red",
      icon: CircleAlert,
      text: "Drive cheio — backup pausado",
      button: { label: "Resolver", danger: true },
    };
  if (status === "token_expired")
    return { tone: "amber", icon: CloudOff, text: "Conexão com Drive expirou", button: { label: "Reconectar" } };
  return {
    tone: "amber",
    icon: CloudOff,
    text: `${failedCount} ${failedCount === 1 ? "música" : "músicas"} aguardando upload.`,
    button: { label: "Resolver" },
  };
}

export interface LibraryBackupBannerProps {
  failedCount: number;
  hasLocalOnly: boolean;
  status: CloudStatus;
  onConfigure: () => void;
}

export function LibraryBackupBanner({ failedCount, hasLocalOnly, status, onConfigure }: LibraryBackupBannerProps) {
  const online = useOnline();
  const [progress, setProgress] = useState(() => cloudServices.getInitialBackupProgress());
  useEffect(() => {
    setProgress(cloudServices.getInitialBackupProgress());
    return cloudServices.subscribeInitialBackup(setProgress);
  }, []);
  const look = backupBannerLook({ failedCount, hasLocalOnly, status, online, progress });
  if (!look) return null;
  const tone = TONES[look.tone];
  const Icon = look.icon;
  return (
    <div
      role="status"
      className="flex items-center"
      style={{
        gap: 10,
        padding: "10px 14px",
        borderRadius: 12,
        background: tone.background,
        border: `1px solid ${tone.border}`,
        color: tone.color,
        fontSize: 13,
      }}
    >
      <Icon size={16} style={{ flexShrink: 0 }} />
      <span className="flex-1">{look.text}</span>
      {look.button && (
        <Button size="sm" variant={look.button.danger ? "danger" : "secondary"} onClick={onConfigure}>
          {look.button.label}
        </Button>
      )}
    </div>
  );
}
