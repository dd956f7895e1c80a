// The filter bar of the library page: four dropdown chips, the backup chip and "Limpar filtros".
import { ChevronDown, X } from "lucide-react";
import { useCallback, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import type { SongType } from "../../core";
import {
  DEFAULT_LIBRARY_FILTERS,
  hasActiveFilters,
  type DurationFilter,
  type LibraryFilterState,
  type RecentFilter,
} from "../filters";
import type { MinistryOption } from "../queries";
import { useAnchoredPopup } from "../../shell";

export interface FilterChipProps {
  active: boolean;
  children: ReactNode;
  onClick: () => void;
  onClear?: () => void;
}

export function FilterChip({ active, children, onClick, onClear }: FilterChipProps) {
  return (
    <button
      type="button"
      onClick={onClick}
      data-active={active || undefined}
      className="inline-flex items-center hover:brightness-125"
      style={{
        gap: 6,
        padding: "5px 11px",
        borderRadius: 9999,
        fontSize: 12.5,
        fontWeight: active ? 600 : 500,
        color: active ? "#93c5fd" : "#d1d5db",
        background: active ? "rgba(37,99,235,0.18)" : "rgba(255,255,255,0.05)",
        border: `1px solid ${active ? "rgba(59,130,246,0.5)" : "rgba(255,255,255,0.08)"}`,
      }}
    >
      {children}
      {active && onClear && (
        <span
          role="button"
          tabIndex={0}
          aria-label="Remover filtro"
          onClick={(event) => {
            event.stopPropagation();
            onClear();
          }}
          onKeyDown={(event) => {
            if (event.key !== "Enter" && event.key !== " ") return;
            event.preventDefault();
            event.stopPropagation();
            onClear();
          }}
          className="inline-flex items-center justify-center hover:bg-white/20"
          style={{ width: 16, height: 16, borderRadius: 9999, background: "rgba(255,255,255,0.1)" }}
        >
          <X size={10} />
        </span>
      )}
    </button>
  );
}

export interface FilterOption<T extends string> {
  value: T;
  label: string;
}

export interface FilterDropdownProps<T extends string> {
  label: string;
  options: FilterOption<T>[];
  value: T | null;
  onChange: (value: T | null) => void;
}

export function FilterDropdown<T extends string>({ label, options, value, onChange }: FilterDropdownProps<T>) {
  const [open, setOpen] = useState(false);
  const chipRef = useRef<HTMLSpanElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const refs = useRef([chipRef, menuRef]).current;
  const close = useCallback(() => setOpen(false), []);
  const position = useAnchoredPopup(
    open,
    () => {
      const rect = chipRef.current?.getBoundingClientRect();
      return rect ? { top: rect.bottom + 4, left: rect.left } : null;
    },
    refs,
    close,
  );
  const chosen = value === null ? undefined : options.find((option) => option.value === value);
  return (
    <span ref={chipRef} className="inline-flex">
      <FilterChip active={value !== null} onClick={() => setOpen((was) => !was)} onClear={() => onChange(null)}>
        {value === null ? label : (chosen?.label ?? label)}
        <ChevronDown size={13} />
      </FilterChip>
      {open &&
        position &&
        createPortal(
          <div
            ref={menuRef}
            role="listbox"
            aria-label={label}
            style={{
              position: "fixed",
              top: position.top,
              left: position.left,
              minWidth: 180,
              zIndex: 9999,
              padding: 4,
              borderRadius: 10,
              background: "#151a24",
              border: "1px solid rgba(255,255,255,0.08)",
              boxShadow: "0 18px 40px -10px rgba(0,0,0,0.7)",
            }}
          >
            {options.map((option) => (
              <button
                key={option.value}
                type="button"
                role="option"
                aria-selected={option.value === value}
                onClick={() => {
                  onChange(option.value);
                  setOpen(false);
                }}
                className="block w-full text-left hover:bg-white/5"
                style={{
                  padding: "7px 10px",
                  borderRadius: 7,
                  border: "none",
                  fontSize: 13,
                  color: option.value === value ? "#93c5fd" : "#e5e7eb",
                  background: option.value === value ? "rgba(37,99,235,0.16)" : "transparent",
                }}
              >
                {option.label}
              </button>
            ))}
          </div>,
          document.body,
        )}
    </span>
  );
}

const TYPE_OPTIONS: FilterOption<SongType>[] = [
  { value: "normal", label: "Normal" },
  { value: "playback", label: "Playback" },
  { value: "instrumental", label: "Instrumental" },
  { value: "vs", label: "VS" },
  { value: "fundo", label: "Fundo Musical" },
];
const DURATION_OPTIONS: FilterOption<DurationFilter>[] = [
  { value: "short", label: "Curtas (< 4 min)" },
  { value: "medium", label: "Médias (4-6 min)" },
  { value: "long", label: "Longas (> 6 min)" },
];
const RECENT_OPTIONS: FilterOption<RecentFilter>[] = [
  { value: "7d", label: "Últimos 7 dias" },
  { value: "30d", label: "Últimos 30 dias" },
];

export interface LibraryFiltersProps {
  filters: LibraryFilterState;
  onChange: (filters: LibraryFilterState) => void;
  ministries: MinistryOption[];
  failedCount: number;
}

export function LibraryFilters({ filters, onChange, ministries, failedCount }: LibraryFiltersProps) {
  const set = (patch: Partial<LibraryFilterState>) => onChange({ ...filters, ...patch });
  return (
    <div className="flex flex-wrap items-center" style={{ gap: 8 }}>
      {ministries.length > 0 && (
        <FilterDropdown
          label="Ministério"
          options={ministries.map((m) => ({ value: m.id, label: m.name }))}
          value={filters.groupId}
          onChange={(groupId) => set({ groupId })}
        />
      )}
      <FilterDropdown
        label="Tipo"
        options={TYPE_OPTIONS}
        value={filters.songType}
        onChange={(songType) => set({ songType })}
      />
      <FilterDropdown
        label="Duração"
        options={DURATION_OPTIONS}
        value={filters.duration}
        onChange={(duration) => set({ duration })}
      />
      <FilterDropdown
        label="Adicionada recentemente"
        options={RECENT_OPTIONS}
        value={filters.recent}
        onChange={(recent) => set({ recent })}
      />
      {failedCount > 0 && (
        <FilterChip
          active={filters.backupPending}
          onClick={() => set({ backupPending: !filters.backupPending })}
          onClear={() => set({ backupPending: false })}
        >
          <span style={{ width: 7, height: 7, borderRadius: 9999, background: "#f59e0b" }} />
          {`Sem backup (${failedCount})`}
        </FilterChip>
      )}
      {hasActiveFilters(filters) && (
        <button
          type="button"
          onClick={() => onChange({ ...DEFAULT_LIBRARY_FILTERS })}
          className="hover:underline"
          style={{ border: "none", background: "transparent", fontSize: 12.5, color: "#9ca3af", padding: "4px 6px" }}
        >
          Limpar filtros
        </button>
      )}
    </div>
  );
}
