// The service form's time fields: an hour column and a minute column in steps.
import { Clock } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { parseTimeValue, toTimeValue } from "../timing";
import { PickerTrigger } from "./PickerTrigger";
import { Popup } from "./Popup";

export interface TimePickerProps {
  value: string;
  onChange: (value: string) => void;
  disabled?: boolean;
  id?: string;
  minuteStep?: number;
}

const HOURS = Array.from({ length: 24 }, (_, hour) => hour);

export function TimePicker({ value, onChange, disabled, id, minuteStep = 5 }: TimePickerProps) {
  const trigger = useRef<HTMLButtonElement>(null);
  const columns = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const current = parseTimeValue(value) ?? { h: 9, m: 0 };
  const minutes = Array.from({ length: Math.ceil(60 / minuteStep) }, (_, i) => i * minuteStep);

  useEffect(() => {
    if (!open) return;
    const frame = requestAnimationFrame(() =>
      columns.current
        ?.querySelectorAll<HTMLElement>("[data-chosen='true']")
        .forEach((cell) => cell.scrollIntoView?.({ block: "nearest" })),
    );
    return () => cancelAnimationFrame(frame);
  }, [open]);

  const cell = (label: number, chosen: boolean, pick: () => void) => (
    <button
      key={label}
      type="button"
      data-chosen={chosen}
      onClick={pick}
      style={{
        display: "block",
        width: "100%",
        padding: "5px 0",
        borderRadius: 6,
        fontSize: 13,
        background: chosen ? "#2563eb" : "transparent",
        color: chosen ? "#fff" : "#e5e7eb",
      }}
    >
      {String(label).padStart(2, "0")}
    </button>
  );

  return (
    <>
      <PickerTrigger
        anchor={trigger}
        id={id}
        label="Escolher horário"
        disabled={disabled}
        onClick={() => setOpen(!open)}
        color="#f3f4f6"
        icon={<Clock size={15} color="#9ca3af" />}
      >
        {value || "—"}
      </PickerTrigger>
      <Popup
        open={open}
        anchor={trigger}
        onClose={() => setOpen(false)}
        gap={4}
        align="left"
        minWidth={180}
        matchWidth
        role="dialog"
        label="Selecionar horário"
      >
        <div ref={columns} className="flex" style={{ gap: 6 }}>
          <div className="styled-scroll flex-1 overflow-y-auto" style={{ maxHeight: 200 }}>
            {HOURS.map((hour) => cell(hour, hour === current.h, () => onChange(toTimeValue(hour, current.m))))}
          </div>
          <div className="styled-scroll flex-1 overflow-y-auto" style={{ maxHeight: 200 }}>
            {minutes.map((minute) =>
              cell(minute, minute === current.m, () => onChange(toTimeValue(current.h, minute))),
            )}
          </div>
        </div>
      </Popup>
    </>
  );
}
