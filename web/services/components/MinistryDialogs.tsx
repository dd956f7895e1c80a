// The ministry colour swatches and the dialogs of the ministries pages.
import { Check } from "lucide-react";
import type { ReactNode } from "react";
import { createPortal } from "react-dom";
import { useModalDismiss } from "../../shell";
import { GROUP_PALETTE, GROUP_RING_COLORS } from "../sections";
import { inputStyle, labelStyle } from "./PlaylistFormModal";

export function ColorSwatches({
  value,
  onChange,
  checkMark,
}: {
  value: number;
  onChange: (index: number) => void;
  checkMark?: boolean;
}) {
  return (
    <div className="flex" style={{ gap: 8 }}>
      {GROUP_PALETTE.map((entry, index) => (
        <button
          key={entry.name}
          type="button"
          aria-label={entry.name}
          aria-pressed={value === index}
          onClick={() => onChange(index)}
          className="flex items-center justify-center"
          style={{
            width: 28,
            height: 28,
            borderRadius: 8,
            background: entry.bg,
            border: value === index ? `2px solid ${GROUP_RING_COLORS[index]}` : "2px solid transparent",
          }}
        >
          {checkMark && value === index && <Check size={14} color="#fff" />}
        </button>
      ))}
    </div>
  );
}

export function DialogFrame({
  width,
  blur,
  dim,
  onBackdrop,
  children,
  labelledBy,
}: {
  width: number;
  blur?: boolean;
  dim: number;
  onBackdrop: () => void;
  children: ReactNode;
  labelledBy: string;
}) {
  // Escape and the backdrop act on the topmost dialog only, as with every other dialog.
  const { onBackdropClick } = useModalDismiss({ open: true, onClose: onBackdrop, closeOnBackdrop: true, busy: false });
  return createPortal(
    <div
      className="fixed inset-0 z-50 flex items-center justify-center"
      style={{ background: `rgba(0,0,0,${dim})`, backdropFilter: blur ? "blur(4px)" : undefined }}
      onClick={onBackdropClick}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={labelledBy}
        style={{
          width,
          padding: 20,
          borderRadius: 16,
          background: "rgba(17,17,27,0.98)",
          border: "1px solid rgba(255,255,255,0.08)",
        }}
      >
        {children}
      </div>
    </div>,
    document.body,
  );
}

export interface MinistryFieldsProps {
  inputId: string;
  name: string;
  onName: (name: string) => void;
  colorIndex: number;
  onColor: (index: number) => void;
  error: string | null;
  placeholder?: string;
  onEnter?: () => void;
  checkMark?: boolean;
}

/** A ministry's name and colour, as the new and the edit dialog ask for them. */
export function MinistryFields({
  inputId,
  name,
  onName,
  colorIndex,
  onColor,
  error,
  placeholder,
  onEnter,
  checkMark,
}: MinistryFieldsProps) {
  return (
    <>
      <label htmlFor={inputId} style={labelStyle}>
        Nome
      </label>
      <input
        id={inputId}
        autoFocus
        value={name}
        maxLength={200}
        onChange={(event) => onName(event.target.value)}
        onKeyDown={onEnter && ((event) => event.key === "Enter" && onEnter())}
        placeholder={placeholder}
        style={inputStyle}
      />
      <div style={labelStyle}>Cor</div>
      <ColorSwatches value={colorIndex} onChange={onColor} checkMark={checkMark} />
      {error && (
        <p role="alert" style={{ color: "#f87171", fontSize: 12.5, marginTop: 10 }}>
          {error}
        </p>
      )}
    </>
  );
}
