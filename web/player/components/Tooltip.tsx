// A delayed hover label above one element, drawn into the document's body.
import {
  cloneElement,
  isValidElement,
  useEffect,
  useRef,
  useState,
  type MouseEvent,
  type ReactElement,
  type ReactNode,
} from "react";
import { createPortal } from "react-dom";

export interface TooltipProps {
  text: string;
  children: ReactNode;
  /** Milliseconds between the mouse entering and the label showing. */
  delay?: number;
}

type HoverProps = {
  onMouseEnter?: (event: MouseEvent<HTMLElement>) => void;
  onMouseLeave?: (event: MouseEvent<HTMLElement>) => void;
};

const GAP_PX = 6;

export function Tooltip({ text, children, delay = 400 }: TooltipProps) {
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  const timer = useRef<number | undefined>(undefined);

  useEffect(() => () => window.clearTimeout(timer.current), []);

  if (!isValidElement(children)) return <>{children}</>;
  const child = children as ReactElement<HoverProps>;

  const onMouseEnter = (event: MouseEvent<HTMLElement>) => {
    child.props.onMouseEnter?.(event);
    const element = event.currentTarget;
    window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => {
      const box = element.getBoundingClientRect();
      setAt({ x: box.left + box.width / 2, y: box.top - GAP_PX });
    }, delay);
  };
  const onMouseLeave = (event: MouseEvent<HTMLElement>) => {
    child.props.onMouseLeave?.(event);
    window.clearTimeout(timer.current);
    setAt(null);
  };

  return (
    <>
      {cloneElement(child, { onMouseEnter, onMouseLeave })}
      {at &&
        createPortal(
          <div
            role="tooltip"
            style={{
              position: "fixed",
              left: at.x,
              top: at.y,
              transform: "translate(-50%, -100%)",
              whiteSpace: "nowrap",
              fontSize: 11,
              padding: "3px 7px",
              borderRadius: 6,
              color: "#f3f4f6",
              background: "rgba(10,10,19,0.92)",
              pointerEvents: "none",
              zIndex: 10000,
            }}
          >
            {text}
          </div>,
          document.body,
        )}
    </>
  );
}
