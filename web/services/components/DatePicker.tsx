// The service form's date field: a trigger and a month calendar of six weeks, Sunday first.
import { CalendarDays, ChevronLeft, ChevronRight } from "lucide-react";
import { useRef, useState } from "react";
import {
  firstWeekday,
  formatDateKey,
  localDateKey,
  MONTH_NAMES,
  parseDateKey,
  toDateKey,
  WEEKDAY_SHORT,
} from "../timing";
import { PickerTrigger } from "./PickerTrigger";
import { Popup } from "./Popup";

export interface DatePickerProps {
  value: string;
  onChange: (value: string) => void;
  disabled?: boolean;
  id?: string;
}

export interface CalendarCell {
  key: string;
  day: number;
  inMonth: boolean;
}

/** The 42 cells of a month: the closing days of the one before, the month, the next one's first days. */
export function calendarCells(year: number, month: number): CalendarCell[] {
  const lead = firstWeekday(year, month);
  const cells: CalendarCell[] = [];
  const before = new Date(year, month, 1 - lead);
  for (let i = 0; i < 42; i++) {
    const date = new Date(before.getFullYear(), before.getMonth(), before.getDate() + i);
    cells.push({
      key: localDateKey(date),
      day: date.getDate(),
      inMonth: date.getMonth() === month && date.getFullYear() === year,
    });
  }
  return cells;
}

export function DatePicker({ value, onChange, disabled, id }: DatePickerProps) {
  const trigger = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const [today] = useState(() => localDateKey(new Date()));
  const start = () => {
    const parts = parseDateKey(value);
    const now = new Date();
    return parts ? { year: parts.year, month: parts.month } : { year: now.getFullYear(), month: now.getMonth() };
  };
  const [shown, setShown] = useState(start);

  const toggle = () => {
    if (!open) setShown(start());
    setOpen(!open);
  };
  const step = (delta: number) =>
    setShown(({ year, month }) => {
      const next = new Date(year, month + delta, 1);
      return { year: next.getFullYear(), month: next.getMonth() };
    });

  return (
    <>
      <PickerTrigger
        anchor={trigger}
        id={id}
        label="Escolher data"
        disabled={disabled}
        onClick={toggle}
        color={value ? "#f3f4f6" : "#6b7280"}
        icon={<CalendarDays size={15} color="#9ca3af" />}
      >
        {value ? formatDateKey(value) : "Selecione uma data"}
      </PickerTrigger>
      <Popup
        open={open}
        anchor={trigger}
        onClose={() => setOpen(false)}
        gap={4}
        align="left"
        minWidth={260}
        matchWidth
        role="dialog"
        label="Calendário"
      >
        <div className="flex items-center justify-between" style={{ padding: "4px 4px 8px" }}>
          <button
            type="button"
            aria-label="Mês anterior"
            onClick={() => step(-1)}
            style={{ color: "#d1d5db", padding: 4 }}
          >
            <ChevronLeft size={16} />
          </button>
          <span style={{ fontSize: 13.5, fontWeight: 600, color: "#f3f4f6" }}>
            {MONTH_NAMES[shown.month]} {shown.year}
          </span>
          <button
            type="button"
            aria-label="Próximo mês"
            onClick={() => step(1)}
            style={{ color: "#d1d5db", padding: 4 }}
          >
            <ChevronRight size={16} />
          </button>
        </div>
        <div className="grid grid-cols-7" style={{ gap: 2, textAlign: "center" }}>
          {WEEKDAY_SHORT.map((name) => (
            <span key={name} style={{ fontSize: 11, color: "#6b7280", padding: "2px 0" }}>
              {name}
            </span>
          ))}
          {calendarCells(shown.year, shown.month).map((cell) => {
            const chosen = cell.inMonth && cell.key === value;
            const isToday = cell.inMonth && cell.key === today;
            return (
              <button
                key={cell.key}
                type="button"
                aria-label={`Dia ${cell.day}`}
                aria-pressed={chosen}
                disabled={!cell.inMonth}
                onClick={() => {
                  onChange(toDateKey(shown.year, shown.month, cell.day));
                  setOpen(false);
                }}
                style={{
                  padding: "6px 0",
                  borderRadius: 8,
                  fontSize: 12.5,
                  background: chosen ? "#2563eb" : isToday ? "rgba(37,99,235,0.18)" : "transparent",
                  color: chosen ? "#fff" : cell.inMonth ? (isToday ? "#93c5fd" : "#e5e7eb") : "#4b5563",
                  fontWeight: chosen || isToday ? 700 : 400,
                  cursor: cell.inMonth ? "pointer" : "default",
                }}
              >
                {cell.day}
              </button>
            );
          })}
        </div>
      </Popup>
    </>
  );
}
