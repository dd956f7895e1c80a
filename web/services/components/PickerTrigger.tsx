// The button that opens a picker of the service form: an icon, then the value or its placeholder.
import type { ReactNode, RefObject } from "react";

export interface PickerTriggerProps {
  anchor: RefObject<HTMLButtonElement>;
  id?: string;
  label: string;
  disabled?: boolean;
  onClick: () => void;
  /** The text's colour: a placeholder is drawn dimmer. */
  color: string;
  icon: ReactNode;
  children: ReactNode;
}

export function PickerTrigger({ anchor, id, label, disabled, onClick, color, icon, children }: PickerTriggerProps) {
  return (
    <button
      ref={anchor}
      id={id}
      type="button"
      aria-label={label}
      disabled={disabled}
      onClick={onClick}
      className="flex w-full items-center"
      style={{
        gap: 8,
        padding: "9px 12px",
        borderRadius: 10,
        background: "rgba(255,255,255,0.05)",
        border: "1px solid rgba(255,255,255,0.1)",
        color,
        fontSize: 13.5,
        opacity: disabled ? 0.5 : 1,
        cursor: disabled ? "not-allowed" : "pointer",
      }}
    >
      {icon}
      {children}
    </button>
  );
}
