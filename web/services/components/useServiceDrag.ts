// The mouse handling of a drag on the service page. The window handlers outlive a render, so
// the drag item and the target live in references that they read and write at once, mirrored
// into state for the rendering; the release always runs the page's latest drop handler.
import {
  useCallback,
  useEffect,
  useRef,
  useState,
  useSyncExternalStore,
  type MouseEvent as ReactMouseEvent,
} from "react";
import {
  sameTarget,
  sectionTargetAt,
  songTargetAt,
  type DragItem,
  type DropTarget,
  type RowBox,
  type SectionBox,
} from "../dragDrop";

function sectionBoxes(): SectionBox[] {
  return [...document.querySelectorAll<HTMLElement>("[data-section-block]")].map((element) => {
    const rect = element.getBoundingClientRect();
    return { sectionId: element.dataset.sectionBlock ?? "", top: rect.top, bottom: rect.bottom };
  });
}

function rowBoxes(): RowBox[] {
  return [...document.querySelectorAll<HTMLElement>("[data-drag-row]")].map((element) => {
    const rect = element.getBoundingClientRect();
    return {
      sectionId: element.dataset.sectionId ?? "",
      songId: element.dataset.songId ?? "",
      top: rect.top,
      bottom: rect.bottom,
    };
  });
}

export type Pointer = { x: number; y: number } | null;

/**
 * The pointer of the last movement, kept outside React state: only the floating label follows
 * it, so a movement redraws the label and not the page with every row of the service.
 */
export class PointerFeed {
  #pointer: Pointer = null;
  #listeners = new Set<() => void>();
  get = (): Pointer => this.#pointer;
  subscribe = (listener: () => void): (() => void) => {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  };
  set(pointer: Pointer): void {
    if (pointer === this.#pointer) return;
    this.#pointer = pointer;
    for (const listener of [...this.#listeners]) listener();
  }
}

export function usePointer(feed: PointerFeed): Pointer {
  return useSyncExternalStore(feed.subscribe, feed.get);
}

export function useServiceDrag(onDrop: (item: DragItem, target: DropTarget) => void) {
  const itemRef = useRef<DragItem | null>(null);
  const targetRef = useRef<DropTarget | null>(null);
  const [dragItem, setDragItem] = useState<DragItem | null>(null);
  const [dropTarget, setTarget] = useState<DropTarget | null>(null);
  const [pointer] = useState(() => new PointerFeed());
  const dropRef = useRef(onDrop);
  dropRef.current = onDrop;

  const startDrag = useCallback(
    (item: DragItem, event?: ReactMouseEvent) => {
      event?.preventDefault();
      itemRef.current = item;
      targetRef.current = null;
      setDragItem(item);
      setTarget(null);
      pointer.set(null);
    },
    [pointer],
  );

  const setDropTarget = useCallback((target: DropTarget | null) => {
    const item = itemRef.current;
    if (!item || !target || target.kind !== item.kind || sameTarget(target, targetRef.current)) return;
    targetRef.current = target;
    setTarget(target);
  }, []);

  const endDrag = useCallback(() => {
    const item = itemRef.current;
    const target = targetRef.current;
    itemRef.current = null;
    targetRef.current = null;
    setDragItem(null);
    setTarget(null);
    pointer.set(null);
    if (item && target) dropRef.current(item, target);
  }, [pointer]);

  useEffect(() => {
    if (!dragItem) return;
    const onMove = (event: MouseEvent) => {
      pointer.set({ x: event.clientX, y: event.clientY });
      const item = itemRef.current;
      if (!item) return;
      const y = event.clientY;
      setDropTarget(
        item.kind === "section"
          ? sectionTargetAt(y, sectionBoxes(), item.sectionId)
          : songTargetAt(y, rowBoxes(), item),
      );
    };
    const onUp = () => endDrag();
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
    return () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
    };
  }, [dragItem, endDrag, setDropTarget, pointer]);

  return { dragItem, dropTarget, pointer, startDrag, endDrag, setDropTarget };
}
