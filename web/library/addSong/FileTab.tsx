// The file tab: an audio file picked or dropped, checked, and shown with its size and format.
import { FileAudio } from "lucide-react";
import type { AudioFormat } from "../../media";
import { Button } from "../../shell";
import { AudioFilePicker, PrimaryButton } from "../forms/songForm";
import { formatFileSize } from "./fileChecks";

export interface FileTabProps {
  file: File | null;
  format: AudioFormat | null;
  fileError: string | null;
  onPick: (file: File) => void;
  onClear: () => void;
  onContinue: () => void;
}

export function FileTab({ file, format, fileError, onPick, onClear, onContinue }: FileTabProps) {
  if (!file) {
    return (
      <div className="flex flex-col" style={{ gap: 10 }}>
        <AudioFilePicker onFileSelected={onPick} />
        {fileError && (
          <div
            role="alert"
            style={{
              padding: "8px 12px",
              borderRadius: 10,
              background: "rgba(220,38,38,0.12)",
              border: "1px solid rgba(239,68,68,0.35)",
              color: "#fca5a5",
              fontSize: 12.5,
            }}
          >
            {fileError}
          </div>
        )}
      </div>
    );
  }
  if (!format) return null;
  return (
    <div className="flex flex-col" style={{ gap: 12 }}>
      <div
        className="flex items-center"
        style={{
          gap: 10,
          padding: "10px 12px",
          borderRadius: 12,
          background: "rgba(124,58,237,0.1)",
          border: "1px solid rgba(124,58,237,0.3)",
        }}
      >
        <FileAudio size={20} color="#a78bfa" />
        <div className="min-w-0 flex-1">
          <div className="truncate" style={{ fontSize: 13.5, fontWeight: 600, color: "#f3f4f6" }}>
            {file.name}
          </div>
          <div style={{ fontSize: 12, color: "#9ca3af" }}>
            {`${formatFileSize(file.size)} · ${format.ext.toUpperCase()} · ${format.kind === "lossless" ? "Será convertido pra Opus 160k" : "Será enviado como está"}`}
          </div>
        </div>
        <Button size="sm" variant="ghost" onClick={onClear}>
          Trocar
        </Button>
      </div>
      <PrimaryButton onClick={onContinue}>Continuar</PrimaryButton>
    </div>
  );
}
