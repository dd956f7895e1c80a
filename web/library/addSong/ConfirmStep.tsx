// The confirmation step of every tab: the song's picture, title, artist, ministries and type,
// edited before it is saved.
import { ChevronLeft, Download, Loader2 } from "lucide-react";
import type { ReactNode } from "react";
import type { SongType } from "../../core";
import {
  ErrorLine,
  Field,
  GroupChip,
  PrimaryButton,
  SecondaryButton,
  SongTypeChips,
  TextInput,
} from "../forms/songForm";
import type { MinistryOption } from "../queries";

export interface ConfirmStepProps {
  picture: ReactNode;
  title: string;
  onTitle: (title: string) => void;
  artist: string;
  onArtist: (artist: string) => void;
  ministries: MinistryOption[];
  selected: string[];
  onToggleMinistry: (id: string) => void;
  songType: SongType;
  onSongType: (type: SongType) => void;
  error: string | null;
  saving: boolean;
  onBack: () => void;
  onConfirm: () => void;
}

export function ConfirmStep(props: ConfirmStepProps) {
  const { picture, title, onTitle, artist, onArtist, ministries, selected, onToggleMinistry } = props;
  const { songType, onSongType, error, saving, onBack, onConfirm } = props;
  return (
    <div className="flex flex-col" style={{ gap: 12 }}>
      <div className="overflow-hidden" style={{ aspectRatio: "16 / 9", borderRadius: 12 }}>
        {picture}
      </div>
      <Field label="Título">
        <TextInput value={title} onChange={onTitle} ariaLabel="Título" />
      </Field>
      <Field label="Artista">
        <TextInput value={artist} onChange={onArtist} ariaLabel="Artista" />
      </Field>
      {ministries.length > 0 && (
        <Field label="Ministérios">
          <div className="flex flex-wrap" style={{ gap: 6 }}>
            {ministries.map((m) => (
              <GroupChip
                key={m.id}
                name={m.name}
                selected={selected.includes(m.id)}
                onToggle={() => onToggleMinistry(m.id)}
              />
            ))}
          </div>
        </Field>
      )}
      <Field label="Tipo">
        <SongTypeChips value={songType} onChange={onSongType} />
      </Field>
      {error && <ErrorLine text={error} />}
      <div className="flex" style={{ gap: 8 }}>
        <SecondaryButton disabled={saving} onClick={onBack}>
          <ChevronLeft size={15} />
          Voltar
        </SecondaryButton>
        <PrimaryButton disabled={saving} onClick={onConfirm}>
          {saving ? <Loader2 size={15} className="animate-spin" /> : <Download size={15} />}
          {saving ? "Salvando…" : "Baixar música"}
        </PrimaryButton>
      </div>
    </div>
  );
}
