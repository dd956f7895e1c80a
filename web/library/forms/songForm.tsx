// Form elements shared by the add-song and edit-song dialogs.
import { Check, Headphones, Mic, Music, Plus, TriangleAlert, Upload, WavesHorizontal } from "lucide-react";
import {
  useRef,
  useState,
  type ChangeEvent,
  type DragEvent,
  type InputHTMLAttributes,
  type KeyboardEvent,
  type ReactNode,
} from "react";
import type { SongType } from "../../core";
import { Button, type ButtonProps } from "../../shell";
import { AUDIO_ACCEPT, AUDIO_ACCEPT_MIME, isAllowedAudioFile } from "../addSong/fileChecks";

function KeyboardIcon({ size = 14 }: { size?: number }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      aria-hidden="true"
    >
      <rect x="2" y="6" width="20" height="12" rx="2" />
      <line x1="8" y1="6" x2="8" y2="18" />
      <line x1="12" y1="6" x2="12" y2="18" />
      <line x1="16" y1="6" x2="16" y2="18" />
      <rect x="6.5" y="6" width="3" height="7" fill="currentColor" stroke="none" />
      <rect x="10.5" y="6" width="3" height="7" fill="currentColor" stroke="none" />
      <rect x="14.5" y="6" width="3" height="7" fill="currentColor" stroke="none" />
    </svg>
  );
}

export interface SongTypeOption {
  value: SongType;
  label: string;
  text: string;
  background: string;
  border: string;
  icon: (props: { size?: number }) => ReactNode;
}

export const SONG_TYPE_OPTIONS: SongTypeOption[] = [
  {
    value: "normal",
    label: "Normal",
    text: "#9ca3af",
    background: "rgba(75,85,99,0.25)",
    border: "rgba(75,85,99,0.5)",
    icon: (p) => <Music size={p.size} />,
  },
  {
    value: "playback",
    label: "Playback",
    text: "#60a5fa",
    background: "rgba(37,99,235,0.22)",
    border: "rgba(37,99,235,0.5)",
    icon: (p) => <Headphones size={p.size} />,
  },
  {
    value: "instrumental",
    label: "Instrumental",
    text: "#a78bfa",
    background: "rgba(124,58,237,0.22)",
    border: "rgba(124,58,237,0.5)",
    icon: (p) => <KeyboardIcon size={p.size} />,
  },
  {
    value: "vs",
    label: "VS",
    text: "#fb923c",
    background: "rgba(234,88,12,0.22)",
    border: "rgba(234,88,12,0.5)",
    icon: (p) => <Mic size={p.size} />,
  },
  {
    value: "fundo",
    label: "Fundo Musical",
    text: "#2dd4bf",
    background: "rgba(20,184,166,0.22)",
    border: "rgba(20,184,166,0.5)",
    icon: (p) => <WavesHorizontal size={p.size} />,
  },
];

export function SongTypeChips({ value, onChange }: { value: SongType; onChange: (type: SongType) => void }) {
  return (
    <div className="flex flex-wrap" style={{ gap: 6 }} role="radiogroup" aria-label="Tipo">
      {SONG_TYPE_OPTIONS.map((option) => {
        const chosen = option.value === value;
        return (
          <button
            key={option.value}
            type="button"
            role="radio"
            aria-checked={chosen}
            onClick={() => onChange(option.value)}
            className="inline-flex items-center"
            style={{
              gap: 5,
              padding: "5px 10px",
              borderRadius: 9999,
              fontSize: 12.5,
              fontWeight: 600,
              color: chosen ? option.text : "#6b7280",
              background: chosen ? option.background : "rgba(255,255,255,0.03)",
              border: `1px solid ${chosen ? option.border : "rgba(255,255,255,0.06)"}`,
            }}
          >
            {option.icon({ size: 13 })}
            {option.label}
          </button>
        );
      })}
    </div>
  );
}

/**
 * A song's picture, or the music icon on a blue gradient when it has none or the picture cannot
 * be loaded (offline, or gone from the video site): never the browser's broken-image sign.
 */
export function SongPicture({ src, iconSize = 32 }: { src: string | null | undefined; iconSize?: number }) {
  const [failed, setFailed] = useState<string | null>(null);
  if (src && failed !== src) {
    return (
      <img
        src={src}
        alt=""
        onError={() => setFailed(src)}
        style={{ width: "100%", height: "100%", objectFit: "cover" }}
      />
    );
  }
  return (
    <div
      className="flex items-center justify-center"
      style={{ width: "100%", height: "100%", background: "linear-gradient(135deg,#1e3a8a,#2563eb)" }}
    >
      <Music size={iconSize} color="#bfdbfe" />
    </div>
  );
}

export function StepDots({ current }: { current: number }) {
  return (
    <div className="flex items-center" style={{ gap: 4 }} aria-hidden="true">
      {[1, 2, 3, 4].map((step) => (
        <span
          key={step}
          style={{
            height: 6,
            width: step === current ? 18 : 6,
            borderRadius: 9999,
            background: step === current ? "#2563eb" : step < current ? "#16a34a" : "rgba(255,255,255,0.15)",
            transition: "all 0.3s cubic-bezier(0.34, 1.56, 0.64, 1)",
          }}
        />
      ))}
    </div>
  );
}

export const fieldStyle = {
  width: "100%",
  padding: "9px 12px",
  borderRadius: 10,
  fontSize: 13.5,
  color: "#f3f4f6",
  background: "rgba(255,255,255,0.04)",
  border: "1px solid rgba(255,255,255,0.1)",
  outline: "none",
} as const;

export interface TextInputProps {
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  type?: string;
  autoFocus?: boolean;
  onKeyDown?: (event: KeyboardEvent<HTMLInputElement>) => void;
  ariaLabel?: string;
}

export function TextInput({
  value,
  onChange,
  placeholder,
  type = "text",
  autoFocus,
  onKeyDown,
  ariaLabel,
}: TextInputProps) {
  const noAssist: InputHTMLAttributes<HTMLInputElement> = {
    autoComplete: "off",
    autoCorrect: "off",
    autoCapitalize: "off",
    spellCheck: false,
  };
  return (
    <input
      {...noAssist}
      type={type}
      value={value}
      aria-label={ariaLabel ?? placeholder}
      placeholder={placeholder}
      autoFocus={autoFocus}
      onKeyDown={onKeyDown}
      onChange={(event) => onChange(event.target.value)}
      className="hover:bg-white/[0.06] focus:border-blue-500 focus:bg-white/[0.04] focus:shadow-[0_0_0_3px_rgba(37,99,235,0.25)]"
      style={fieldStyle}
    />
  );
}

export function PrimaryButton(props: ButtonProps) {
  return <Button {...props} variant="primary" fullWidth />;
}

export function SecondaryButton(props: ButtonProps) {
  return <Button {...props} variant="secondary" fullWidth />;
}

export function GroupChip({
  name,
  selected,
  onToggle,
  grow = true,
}: {
  name: string;
  selected: boolean;
  onToggle: () => void;
  grow?: boolean;
}) {
  return (
    <button
      type="button"
      aria-pressed={selected}
      onClick={onToggle}
      className={`inline-flex items-center ${grow ? "hover:scale-[1.04]" : ""}`}
      style={{
        gap: 5,
        padding: "5px 11px",
        borderRadius: 9999,
        fontSize: 12.5,
        fontWeight: 500,
        color: selected ? "#bfdbfe" : "#9ca3af",
        background: selected ? "rgba(37,99,235,0.25)" : "rgba(255,255,255,0.04)",
        border: `1px solid ${selected ? "rgba(59,130,246,0.55)" : "rgba(255,255,255,0.08)"}`,
        transition: "transform 0.15s",
      }}
    >
      {selected ? <Check size={12} /> : <Plus size={12} />}
      {name}
    </button>
  );
}

export function DownloadDisclaimer() {
  return (
    <div
      className="flex"
      style={{
        gap: 10,
        padding: "10px 12px",
        borderRadius: 10,
        background: "rgba(120,53,15,0.35)",
        border: "1px solid rgba(217,119,6,0.35)",
      }}
    >
      <TriangleAlert size={16} color="#fbbf24" style={{ flexShrink: 0, marginTop: 1 }} />
      <div>
        <div style={{ fontSize: 12.5, fontWeight: 600, color: "#fde68a" }}>
          Use só com músicas que você tem permissão pra baixar
        </div>
        <div style={{ fontSize: 12, color: "#fcd34d", opacity: 0.85, marginTop: 2 }}>
          O Hymnarion não se responsabiliza por downloads fora das diretrizes do YouTube. Prefira subir o arquivo da
          gravação oficial da sua igreja sempre que possível.
        </div>
      </div>
    </div>
  );
}

export function AudioFilePicker({ onFileSelected }: { onFileSelected: (file: File) => void }) {
  const input = useRef<HTMLInputElement>(null);
  const [dragging, setDragging] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const take = (file: File | undefined) => {
    if (!file) return;
    if (!isAllowedAudioFile(file)) {
      setError(`Tipo não permitido: ${file.name}. Use MP3, M4A, WAV, FLAC, OGG.`);
      return;
    }
    setError(null);
    onFileSelected(file);
  };
  const accept = (event: DragEvent) => {
    event.preventDefault();
    setDragging(true);
  };
  return (
    <div>
      <div
        data-drop-zone=""
        onDragEnter={accept}
        onDragOver={accept}
        onDragLeave={() => setDragging(false)}
        onDrop={(event) => {
          event.preventDefault();
          setDragging(false);
          take(event.dataTransfer?.files?.[0]);
        }}
        className="flex flex-col items-center text-center"
        style={{
          gap: 8,
          padding: "26px 16px",
          borderRadius: 14,
          border: `2px dashed ${dragging ? "#8b5cf6" : "rgba(255,255,255,0.15)"}`,
          background: dragging ? "rgba(139,92,246,0.08)" : "transparent",
        }}
      >
        <Upload size={26} color={dragging ? "#a78bfa" : "#6b7280"} />
        <div style={{ fontSize: 14, fontWeight: 600, color: "#e5e7eb" }}>Arraste o arquivo aqui</div>
        <div style={{ fontSize: 12, color: "#9ca3af" }}>MP3, M4A, WAV, FLAC, OGG · até 1 GB</div>
        <Button size="sm" variant="secondary" onClick={() => input.current?.click()}>
          Selecionar arquivo
        </Button>
        <input
          ref={input}
          type="file"
          hidden
          accept={`${AUDIO_ACCEPT},${AUDIO_ACCEPT_MIME}`}
          onChange={(event: ChangeEvent<HTMLInputElement>) => {
            take(event.target.files?.[0]);
            event.target.value = "";
          }}
        />
      </div>
      {error && <div style={{ marginTop: 8, fontSize: 12.5, color: "#f87171" }}>{error}</div>}
    </div>
  );
}

/** A labelled part of a song form. */
export function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div>
      <div style={{ fontSize: 12, fontWeight: 600, color: "#9ca3af", marginBottom: 6 }}>{label}</div>
      {children}
    </div>
  );
}

export function ErrorLine({ text }: { text: string }) {
  return (
    <div role="alert" className="flex items-center" style={{ gap: 6, fontSize: 12.5, color: "#f87171" }}>
      <TriangleAlert size={14} />
      {text}
    </div>
  );
}
