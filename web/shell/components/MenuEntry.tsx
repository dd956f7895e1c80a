// One entry of a pop-up menu: an icon, a label and, under it, an optional hint. A press acts on
// the entry alone, never also on the card or row the menu was opened from.
import type { ReactNode } from "react";

export interface MenuEntryProps {
  icon: ReactNode;
  label: string;
  hint?: string;
  onClick: () => void;
  danger?: boolean;
  disabled?: boolean;
  title?: string;
}

export function MenuEntry({ icon, label, hint, onClick, danger, disabled, title }: MenuEntryProps) {
  return (
    <button
      type="button"
      role="menuitem"
      disabled={disabled}
      title={title}
      onClick={(event) => {
        event.stopPropagation();
        onClick();
      }}
      className={`flex w-full ${hint ? "items-start" : "items-center"} text-left hover:bg-white/5 disabled:cursor-not-allowed`}
      style={{
        gap: 10,
        padding: "8px 10px",
        borderRadius: 8,
        border: "none",
        background: "transparent",
        color: danger ? "#f87171" : "#e5e7eb",
        fontSize: 13,
        opacity: disabled ? 0.35 : 1,
      }}
    >
      {icon}
      {hint ? (
        <span className="flex flex-col">
          <span style={{ fontWeight: 500 }}>{label}</span>
          <span style={{ fontSize: 11.5, color: "#9ca3af" }}>{hint}</span>
        </span>
      ) : (
        label
      )}
    </button>
  );
}
