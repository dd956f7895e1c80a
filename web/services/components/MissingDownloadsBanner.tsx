// The red banner of a service's songs that are not on this computer, with "Baixar todas".
import { Download, TriangleAlert } from "lucide-react";

export interface MissingDownloadsBannerProps {
  count: number;
  online: boolean;
  onDownload: () => void;
}

export function MissingDownloadsBanner({ count, online, onDownload }: MissingDownloadsBannerProps) {
  if (count === 0) return null;
  return (
    <div
      className="flex items-center"
      style={{
        gap: 12,
        padding: "12px 14px",
        borderRadius: 14,
        background: "rgba(239,68,68,0.1)",
        border: "1px solid rgba(239,68,68,0.3)",
        marginBottom: 16,
      }}
    >
      <TriangleAlert size={18} color="#f87171" />
      <div className="flex-1">
        <div style={{ fontSize: 13.5, fontWeight: 700, color: "#fecaca" }}>
          {count === 1 ? "1 música precisa ser baixada" : `${count} músicas precisam ser baixadas`}
        </div>
        <div style={{ fontSize: 12, color: "#fca5a5" }}>Sem o áudio local elas não podem tocar no culto</div>
      </div>
      <button
        type="button"
        disabled={!online}
        title={online ? undefined : "Sem conexão"}
        onClick={onDownload}
        className="flex items-center"
        style={{
          gap: 6,
          padding: "8px 14px",
          borderRadius: 10,
          border: "none",
          fontSize: 13,
          fontWeight: 600,
          background: online ? "#dc2626" : "#4b5563",
          color: "#fff",
          cursor: online ? "pointer" : "not-allowed",
        }}
      >
        <Download size={14} />
        {`Baixar ${count === 1 ? "música" : "todas"}`}
      </button>
    </div>
  );
}
