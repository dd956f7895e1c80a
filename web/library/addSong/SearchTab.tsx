// The search tab: the video search as the user types, its results with their previews.
import { RotateCcw, TriangleAlert } from "lucide-react";
import type { KeyboardEvent } from "react";
import type { YoutubeSearchResult } from "../../media";
import { Button } from "../../shell";
import { DownloadDisclaimer, ErrorLine, TextInput } from "../forms/songForm";
import { PreviewBar, PreviewConflictBox } from "../preview/PreviewBar";
import type { usePreview } from "../preview/usePreview";
import type { SearchController, SearchState } from "./searchController";
import { SearchResultRow } from "./SearchResultRow";

export interface SearchTabProps {
  text: string;
  onText: (text: string) => void;
  search: SearchState;
  controller: SearchController;
  preview: ReturnType<typeof usePreview>;
  fetching: boolean;
  error: string | null;
  onChoose: (result: YoutubeSearchResult) => void;
}

export function SearchTab({ text, onText, search, controller, preview, fetching, error, onChoose }: SearchTabProps) {
  return (
    <div className="flex flex-col" style={{ gap: 10 }}>
      <DownloadDisclaimer />
      <TextInput
        value={text}
        onChange={onText}
        placeholder="Nome da música ou artista…"
        autoFocus
        onKeyDown={(event: KeyboardEvent) => {
          if (event.key === "Enter") controller.searchNow(text);
        }}
      />
      {search.searching &&
        [72, 55, 80].map((w) => (
          <div key={w} className="flex items-center" style={{ gap: 10, padding: 6 }}>
            <div className="skeleton" style={{ width: 56, height: 36, borderRadius: 6 }} />
            <div className="flex flex-1 flex-col" style={{ gap: 5 }}>
              <div className="skeleton" style={{ width: `${w}%`, height: 11, borderRadius: 4 }} />
              <div className="skeleton" style={{ width: "35%", height: 9, borderRadius: 4 }} />
            </div>
            <div className="skeleton" style={{ width: 34, height: 14, borderRadius: 9999 }} />
          </div>
        ))}
      {!search.searching && text !== "" && text.trim().length < 2 && (
        <div style={{ fontSize: 12.5, color: "#9ca3af", padding: "4px 2px" }}>Digite pelo menos 2 caracteres</div>
      )}
      {!search.searching && search.status === "empty" && (
        <div style={{ fontSize: 12.5, color: "#9ca3af", padding: "4px 2px" }}>Nenhum resultado encontrado.</div>
      )}
      {!search.searching && search.status === "failed" && (
        <div
          className="flex items-start"
          style={{
            gap: 10,
            padding: "10px 12px",
            borderRadius: 10,
            background: "rgba(220,38,38,0.1)",
            border: "1px solid rgba(239,68,68,0.3)",
          }}
        >
          <TriangleAlert size={16} color="#f87171" style={{ flexShrink: 0, marginTop: 1 }} />
          <div className="flex-1">
            <div style={{ fontSize: 13, fontWeight: 600, color: "#fca5a5" }}>Busca indisponível</div>
            <div style={{ fontSize: 12, color: "#fca5a5", opacity: 0.85 }}>
              Não conseguimos conectar ao YouTube.
              <br />
              Verifique sua internet e tente de novo.
            </div>
          </div>
          <Button size="sm" variant="secondary" onClick={() => controller.searchNow(text)}>
            <RotateCcw size={13} />
            Tentar novamente
          </Button>
        </div>
      )}
      {!search.searching && search.results.length > 0 && (
        <div className="styled-scroll flex flex-col overflow-y-auto" style={{ maxHeight: 280, gap: 2 }}>
          {search.results.map((result) => (
            <div key={result.id}>
              <SearchResultRow
                result={result}
                loading={fetching}
                onClick={() => onChoose(result)}
                onPreview={() => preview.requestPreview(result)}
                isPreviewing={preview.state.resultId === result.id}
                isPreviewLoading={preview.state.resultId === result.id && preview.state.loading}
                isPreviewPlaying={preview.state.resultId === result.id && preview.state.playing}
              />
              {preview.state.conflict?.id === result.id && <PreviewConflictBox preview={preview} />}
              {preview.state.resultId === result.id && <PreviewBar preview={preview} result={result} />}
            </div>
          ))}
        </div>
      )}
      {error && <ErrorLine text={error} />}
    </div>
  );
}
