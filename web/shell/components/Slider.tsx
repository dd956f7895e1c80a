// A horizontal range slider. With commitOnDragEnd the drag only moves the shown value and the
// last value reaches onChange once, on release (seeking a song while dragging would stutter).
import { useEffect, useRef, useState, type CSSProperties, type MouseEvent as ReactMouseEvent } from "react";
import { createPortal } from "react-dom";

export interface SliderProps {
  min?: number;
  max?: number;
  step?: number;
  value: number;
  onChange: (value: number) => void;
  thin?: boolean;
  formatTooltip?: (value: number) => string;
  buffered?: number;
  onDragChange?: (dragging: boolean) => void;
  commitOnDragEnd?: boolean;
  style?: CSSProperties;
}

const clamp01 = (x: number) => (x < 0 ? 0 : x > 1 ? 1 : x);

/** The value under a pointer at `clientX` over a track; steps of 1 or more round it. */
export function valueAtPointer(
  clientX: number,
  track: { left: number; width: number },
  min: number,
  max: number,
  step: number,
) {
  const fraction = track.width > 0 ? clamp01((clientX - track.left) / track.width) : 0;
  const value = min + (max - min) * fraction;
  return step >= 1 ? Math.round(value / step) * step : value;
}

function fractionOf(value: number, min: number, max: number): number {
  return max > min ? clamp01((value - min) / (max - min)) : 0;
}

export function Slider({
  min = 0,
  max = 1,
  step = 0.01,
  value,
  onChange,
  thin = false,
  formatTooltip,
  buffered,
  onDragChange,
  commitOnDragEnd = false,
  style,
}: SliderProps) {
  const trackRef = useRef<HTMLDivElement>(null);
  const [dragging, setDragging] = useState(false);
  const [held, setHeld] = useState<number | null>(null);
  const [hover, setHover] = useState<{ x: number; value: number } | null>(null);
  const heldRef = useRef<number | null>(null);
  const latest = useRef({ min, max, step, onChange, onDragChange, commitOnDragEnd });
  latest.current = { min, max, step, onChange, onDragChange, commitOnDragEnd };

  const take = (clientX: number) => {
    const track = trackRef.current?.getBoundingClientRect();
    if (!track) return;
    const { min: lo, max: hi, step: s } = latest.current;
    const next = valueAtPointer(clientX, track, lo, hi, s);
    if (latest.current.commitOnDragEnd) {
      heldRef.current = next;
      setHeld(next);
    } else {
      latest.current.onChange(next);
    }
  };

  useEffect(() => {
    // Only changes of the dragging state are announced, not new callback identities.
    latest.current.onDragChange?.(dragging);
  }, [dragging]);

  useEffect(() => {
    if (!dragging) return;
    const onMove = (event: MouseEvent) => take(event.clientX);
    const onUp = () => {
      setDragging(false);
      const last = heldRef.current;
      heldRef.current = null;
      setHeld(null);
      if (latest.current.commitOnDragEnd && last !== null) latest.current.onChange(last);
    };
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
    return () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
    };
    // take reads everything through refs
  }, [dragging]);

  const onMouseDown = (event: ReactMouseEvent) => {
    event.preventDefault();
    setDragging(true);
    take(event.clientX);
  };

  const onHover = (event: ReactMouseEvent) => {
    const track = trackRef.current?.getBoundingClientRect();
    if (!track) return;
    setHover({ x: event.clientX, value: valueAtPointer(event.clientX, track, min, max, step) });
  };

  const shown = held ?? value;
  const fraction = fractionOf(shown, min, max);
  const knob = thin ? 10 : 12;
  const knobLeft = `calc(${knob / 2}px + (100% - ${knob}px) * ${fraction})`;

  let tooltip: { x: number; text: string } | null = null;
  const trackRect = trackRef.current?.getBoundingClientRect();
  if (formatTooltip && trackRect && (dragging || hover)) {
    tooltip = dragging
      ? { x: trackRect.left + knob / 2 + (trackRect.width - knob) * fraction, text: formatTooltip(shown) }
      : { x: hover!.x, text: formatTooltip(hover!.value) };
  }

  return (
    <div
      className="relative flex items-center"
      style={{ height: 16, cursor: "pointer", userSelect: "none", ...style }}
      onMouseDown={onMouseDown}
      onMouseMove={onHover}
      onMouseLeave={() => setHover(null)}
      data-slider=""
    >
      <div
        ref={trackRef}
        className="relative w-full"
        style={{ height: thin ? 3 : 4, borderRadius: 9999, background: "rgba(255,255,255,0.1)" }}
      >
        {buffered !== undefined && (
          <div
            style={{
              position: "absolute",
              left: 0,
              top: 0,
              bottom: 0,
              width: `${fractionOf(buffered, min, max) * 100}%`,
              borderRadius: 9999,
              background: "rgba(255,255,255,0.18)",
              transition: "width 0.5s",
            }}
          />
        )}
        <div
          data-slider-fill=""
          style={{
            position: "absolute",
            left: 0,
            top: 0,
            bottom: 0,
            width: `${fraction * 100}%`,
            borderRadius: 9999,
            background: "#3b82f6",
          }}
        />
        <div
          data-slider-knob=""
          style={{
            position: "absolute",
            top: "50%",
            left: knobLeft,
            width: knob,
            height: knob,
            borderRadius: "50%",
            background: "#fff",
            transform: "translate(-50%, -50%)",
          }}
        />
      </div>
      {tooltip &&
        trackRect &&
        createPortal(
          <div
            role="tooltip"
            style={{
              position: "fixed",
              left: tooltip.x,
              top: trackRect.top - 4,
              transform: "translate(-50%, -100%)",
              zIndex: 9999,
              pointerEvents: "none",
              padding: "2px 6px",
              borderRadius: 6,
              background: "rgba(10,10,19,0.95)",
              color: "#f3f4f6",
              fontSize: 11,
              fontVariantNumeric: "tabular-nums",
              whiteSpace: "nowrap",
            }}
          >
            {tooltip.text}
          </div>,
          document.body,
        )}
    </div>
  );
}
