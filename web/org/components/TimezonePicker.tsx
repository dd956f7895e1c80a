// A searchable picker of time-zone names, each with its current offset.
import { ChevronDown, Search, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useAnchoredPopup } from "../../shell";
import { filterTimezones, formatGmtOffset, listTimezones } from "../timezones";

export interface TimezonePickerProps {
  value: string;
  onChange: (zone: string) => void;
  disabled?: boolean;
  id?: string;
}

export function TimezonePicker({ value, onChange, disabled = false, id }: TimezonePickerProps) {
  const zones = useMemo(() => listTimezones(), []);
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const root = useRef<HTMLDivElement>(null);
  const search = useRef<HTMLInputElement>(null);

  const close = () => {
    setOpen(false);
    setQuery("");
  };

  // A press outside the picker or Escape closes the list; the list itself hangs under the trigger.
  const placed = useAnchoredPopup(open, () => root.current, [root], close, { ownEscape: true });
  useEffect(() => {
    if (placed) search.current?.focus();
  }, [placed]);

  const offset = formatGmtOffset(value);
  const shown = open ? filterTimezones(zones, query) : [];

  return (
    <div ref={root} className="relative">
      <button
        id={id}
        type="button"
        disabled={disabled}
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => (open ? close() : setOpen(true))}
        className={`flex w-full items-center justify-between gap-2 rounded-lg border border-white/10 bg-white/[0.04] px-3 py-2.5 text-left text-[13.5px] text-gray-100 ${
          disabled ? "cursor-not-allowed opacity-50" : "hover:border-white/20"
        }`}
      >
        <span className="truncate">
          {value}
          {offset && <span className="ml-1.5 text-gray-500">({offset})</span>}
        </span>
        <ChevronDown size={16} className="shrink-0 text-gray-500" />
      </button>
      {open && placed && (
        <div
          className="absolute left-0 right-0 z-30 flex flex-col overflow-hidden rounded-lg border border-white/10 bg-[#11111b] shadow-2xl"
          style={{ top: "calc(100% + 4px)", maxHeight: 320 }}
        >
          <div className="flex items-center gap-2 border-b border-white/[0.06] px-3 py-2">
            <Search size={14} className="shrink-0 text-gray-500" />
            <input
              ref={search}
              value={query}
              onChange={(event) => setQuery(event.target.value)}
              placeholder="Buscar fuso horário..."
              className="min-w-0 flex-1 bg-transparent text-[13px] text-gray-100 outline-none placeholder:text-gray-500"
            />
            {query && (
              <button
                type="button"
                aria-label="Limpar busca"
                onClick={() => setQuery("")}
                className="text-gray-500 hover:text-gray-300"
              >
                <X size={14} />
              </button>
            )}
          </div>
          <ul role="listbox" className="styled-scroll flex-1 overflow-y-auto py-1">
            {shown.length === 0 && <li className="px-3 py-2 text-[13px] text-gray-500">Nenhum fuso encontrado</li>}
            {shown.map((zone) => (
              <li key={zone} role="option" aria-selected={zone === value}>
                <button
                  type="button"
                  onClick={() => {
                    onChange(zone);
                    close();
                  }}
                  className={`flex w-full items-center justify-between gap-3 px-3 py-1.5 text-left text-[13px] ${
                    zone === value ? "bg-blue-500/15 text-blue-300" : "text-gray-200 hover:bg-white/[0.05]"
                  }`}
                >
                  <span className="truncate">{zone}</span>
                  <span className="shrink-0 text-[12px] text-gray-500">{formatGmtOffset(zone)}</span>
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}
