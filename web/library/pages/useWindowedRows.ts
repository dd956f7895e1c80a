// Which rows of a long list of equal rows stand near sight in its scrolling pane. Only those are
// mounted; the list keeps the height of all of them, so the pane's scroll bar, its position and
// the rows' places are those of the whole list, and a row out of sight costs nothing.
import { useEffect, useState, type RefObject } from "react";
import { scrollingPane } from "../../shell";

/** How far past the visible part of the pane rows are drawn, so scrolling and Tab find them drawn. */
export const NEAR_PX = 1200;
/** The window moves in steps of this many rows, so a small scroll draws nothing again. */
const STEP_ROWS = 8;

export interface RowWindow {
  first: number;
  /** One past the last row drawn. */
  end: number;
}

/** The rows of `count` rows `stride` px apart that lie within NEAR_PX of what the pane shows. */
export function rowsNearSight(
  listTop: number,
  viewTop: number,
  viewHeight: number,
  stride: number,
  count: number,
): RowWindow {
  const from = viewTop - listTop - NEAR_PX;
  const to = viewTop - listTop + viewHeight + NEAR_PX;
  const first = Math.max(0, Math.floor(from / stride / STEP_ROWS) * STEP_ROWS);
  const end = Math.min(count, Math.ceil(to / stride / STEP_ROWS) * STEP_ROWS);
  return { first: Math.min(first, end), end };
}

export function useWindowedRows(listRef: RefObject<HTMLElement | null>, count: number, stride: number): RowWindow {
  // Before the list is measured (and where nothing is laid out, as in a test DOM) the window
  // holds the rows of a tall screen.
  const [rows, setRows] = useState<RowWindow>(() => ({
    first: 0,
    end: Math.min(count, Math.ceil((1200 + NEAR_PX) / stride)),
  }));

  useEffect(() => {
    const list = listRef.current;
    if (!list) return;
    const pane = scrollingPane(list);
    const measure = () => {
      const viewTop = pane ? pane.scrollTop : 0;
      const viewHeight = pane ? pane.clientHeight : document.documentElement.clientHeight;
      const paneTop = pane ? pane.getBoundingClientRect().top : 0;
      const listTop = list.getBoundingClientRect().top - paneTop + viewTop;
      const next = rowsNearSight(listTop, viewTop, viewHeight || 1200, stride, count);
      setRows((current) => (current.first === next.first && current.end === next.end ? current : next));
    };
    measure();
    const target: HTMLElement | Window = pane ?? window;
    target.addEventListener("scroll", measure, { passive: true });
    const resize = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    resize?.observe(pane ?? document.documentElement);
    return () => {
      target.removeEventListener("scroll", measure);
      resize?.disconnect();
    };
  }, [listRef, count, stride]);

  return { first: Math.min(rows.first, count), end: Math.min(rows.end, count) };
}
