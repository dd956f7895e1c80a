// The rows of a long list that fill the first screen are drawn at once; the others hold their
// places (empty, as tall as a drawn row) and are drawn in the background right after, so a long
// list paints its top as fast as a short one.
import { startTransition, useEffect, useLayoutEffect, useState, type RefObject } from "react";

// A row is never shorter than this: until a row of the list is measured, this many rows fill any window.
const MIN_ROW_PX = 40;
// A drawn row's height in each list, as last measured: a list opened again draws at once only
// the rows its window can hold, and its empty places start at their right height.
const measuredRowPx = new Map<string, number>();

/**
 * How many rows of the list in `box` to draw; Infinity once the rest may be drawn. `drawnRow`
 * finds a drawn row in the box; the box's `--empty-row` is the height of an empty place.
 */
export function useFirstScreenRows(
  list: string,
  box: RefObject<HTMLElement>,
  drawnRow: string,
  hasRows: boolean,
): number {
  const [drawnRows, setDrawnRows] = useState(() =>
    Math.ceil(window.innerHeight / Math.max(MIN_ROW_PX, measuredRowPx.get(list) ?? MIN_ROW_PX)),
  );
  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    // The known height goes in before the measure, so the page is laid out once, not twice.
    const known = measuredRowPx.get(list);
    if (known) element.style.setProperty("--empty-row", `${known}px`);
    const row = element.querySelector<HTMLElement>(drawnRow);
    const height = row?.offsetHeight ?? 0;
    if (height <= 0 || height === known) return;
    element.style.setProperty("--empty-row", `${height}px`);
    measuredRowPx.set(list, height);
  }, [list, box, drawnRow, hasRows]);
  useEffect(() => {
    if (!hasRows || drawnRows === Infinity) return;
    startTransition(() => setDrawnRows(Infinity));
  }, [hasRows, drawnRows]);
  return drawnRows;
}
