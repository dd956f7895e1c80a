// The link tab: a pasted video link, looked up on request.
import { Info, Loader2, Search } from "lucide-react";
import type { KeyboardEvent } from "react";
import { DownloadDisclaimer, ErrorLine, PrimaryButton, TextInput } from "../forms/songForm";

export interface UrlTabProps {
  text: string;
  onText: (text: string) => void;
  fetching: boolean;
  error: string | null;
  onLookUp: () => void;
}

export function UrlTab({ text, onText, fetching, error, onLookUp }: UrlTabProps) {
  return (
    <div className="flex flex-col" style={{ gap: 10 }}>
      <DownloadDisclaimer />
      <div
        className="flex items-center"
        style={{
          gap: 8,
          padding: "8px 12px",
          borderRadius: 10,
          background: "rgba(37,99,235,0.1)",
          color: "#93c5fd",
          fontSize: 12.5,
        }}
      >
        <Info size={14} />
        <span>Funciona com youtube.com, youtu.be, Shorts e YouTube Music</span>
      </div>
      <TextInput
        type="url"
        value={text}
        onChange={onText}
        placeholder="https://www.youtube.com/watch?v=…"
        ariaLabel="Link do vídeo"
        autoFocus
        onKeyDown={(event: KeyboardEvent) => {
          if (event.key === "Enter") onLookUp();
        }}
      />
      {error && <ErrorLine text={error} />}
      <PrimaryButton disabled={text.trim() === "" || fetching} onClick={onLookUp}>
        {fetching ? <Loader2 size={15} className="animate-spin" /> : <Search size={15} />}
        {fetching ? "Buscando…" : "Buscar informações"}
      </PrimaryButton>
    </div>
  );
}
