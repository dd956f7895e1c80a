// The application's own scroll thumb for every pane marked "styled-scroll" (the stylesheet hides
// the native scrollbar of such panes).
export const SCROLL_PANE_CLASS = "styled-scroll";
export const THUMB_MIN_PX = 24;
const FADE_AFTER_MS = 1_500;
const ARROW_STEP_PX = 40;

const attached = new WeakSet<Element>();

export interface ThumbGeometry {
  visible: boolean;
  height: number;
  top: number;
  value: number;
}

/** Where the thumb of a pane stands: its height, its top on screen and its value 0-100. */
export function thumbGeometry(
  paneTop: number,
  visibleHeight: number,
  contentHeight: number,
  scrollTop: number,
): ThumbGeometry {
  const ratio = contentHeight > 0 ? visibleHeight / contentHeight : 1;
  if (ratio >= 1 || contentHeight === 0) return { visible: false, height: 0, top: paneTop, value: 0 };
  const height = Math.max(THUMB_MIN_PX, visibleHeight * ratio);
  const range = contentHeight - visibleHeight;
  const top = paneTop + (range > 0 ? (scrollTop / range) * (visibleHeight - height) : 0);
  const value = range > 0 ? Math.round((scrollTop / range) * 100) : 0;
  return { visible: true, height, top, value };
}

/** Gives `pane` a thumb once; it goes away by itself when the pane leaves the document. */
export function attachScrollThumb(pane: HTMLElement): void {
  if (attached.has(pane)) return;
  attached.add(pane);
  const doc = pane.ownerDocument;
  const win = doc.defaultView ?? window;
  const thumb = doc.createElement("div");
  thumb.className = "custom-scroll-thumb fading";
  thumb.setAttribute("role", "scrollbar");
  thumb.setAttribute("aria-orientation", "vertical");
  thumb.setAttribute("aria-valuemin", "0");
  thumb.setAttribute("aria-valuemax", "100");
  thumb.setAttribute("aria-valuenow", "0");
  thumb.setAttribute("aria-label", "Barra de rolagem vertical");
  thumb.tabIndex = 0;
  thumb.style.position = "fixed";
  doc.body.appendChild(thumb);

  let fadeTimer: ReturnType<typeof setTimeout> | null = null;
  let drag: { startY: number; startScroll: number } | null = null;
  let savedSelect = "";

  const metrics = () => {
    const rect = pane.getBoundingClientRect();
    const visible = pane.clientHeight;
    const content = pane.scrollHeight;
    const range = content - visible;
    const geometry = thumbGeometry(rect.top, visible, content, pane.scrollTop);
    return { rect, visible, range, geometry };
  };

  const update = () => {
    const { rect, geometry } = metrics();
    if (!geometry.visible) {
      thumb.style.display = "none";
      return;
    }
    thumb.style.display = "";
    thumb.style.height = `${geometry.height}px`;
    thumb.style.top = `${geometry.top}px`;
    thumb.style.left = `${rect.right - 6}px`;
    thumb.setAttribute("aria-valuenow", String(geometry.value));
  };

  const armFade = () => {
    if (fadeTimer) clearTimeout(fadeTimer);
    fadeTimer = setTimeout(() => {
      fadeTimer = null;
      if (drag) return;
      thumb.classList.replace("visible", "fading");
    }, FADE_AFTER_MS);
  };

  const show = () => {
    update();
    if (!thumb.classList.replace("fading", "visible")) thumb.classList.add("visible");
    armFade();
  };

  const onMove = (event: MouseEvent) => {
    if (!drag) return;
    const { visible, range, geometry } = metrics();
    const track = visible - geometry.height;
    if (track <= 0 || range <= 0) return;
    const next = drag.startScroll + ((event.clientY - drag.startY) * range) / track;
    pane.scrollTop = Math.min(range, Math.max(0, next));
  };

  const onUp = () => {
    drag = null;
    thumb.classList.remove("dragging");
    doc.removeEventListener("mousemove", onMove);
    doc.removeEventListener("mouseup", onUp);
    doc.body.style.userSelect = savedSelect;
    armFade();
  };

  const onDown = (event: MouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    drag = { startY: event.clientY, startScroll: pane.scrollTop };
    thumb.classList.add("dragging", "visible");
    thumb.classList.remove("fading");
    if (fadeTimer) clearTimeout(fadeTimer);
    fadeTimer = null;
    savedSelect = doc.body.style.userSelect;
    doc.body.style.userSelect = "none";
    doc.addEventListener("mousemove", onMove);
    doc.addEventListener("mouseup", onUp);
  };

  const onKey = (event: KeyboardEvent) => {
    const range = pane.scrollHeight - pane.clientHeight;
    const page = 0.9 * pane.clientHeight;
    const targets: Record<string, number> = {
      ArrowDown: pane.scrollTop + ARROW_STEP_PX,
      ArrowUp: pane.scrollTop - ARROW_STEP_PX,
      PageDown: pane.scrollTop + page,
      PageUp: pane.scrollTop - page,
      Home: 0,
      End: range,
    };
    if (!(event.key in targets)) return;
    event.preventDefault();
    pane.scrollTop = Math.min(Math.max(0, range), Math.max(0, targets[event.key]));
    show();
  };

  thumb.addEventListener("mousedown", onDown);
  thumb.addEventListener("keydown", onKey);
  thumb.addEventListener("focus", show);
  pane.addEventListener("scroll", show);
  win.addEventListener("resize", update);
  doc.addEventListener("scroll", update, { capture: true, passive: true });
  const resizeObserver = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(update);
  resizeObserver?.observe(pane);
  // Watches the pane's own subtree for content changes, and the document for the pane leaving it.
  const contentObserver = new MutationObserver(update);
  contentObserver.observe(pane, { childList: true, subtree: true, characterData: true });
  const presenceObserver = new MutationObserver(() => {
    if (!pane.isConnected) teardown();
  });
  presenceObserver.observe(doc.body, { childList: true, subtree: true });

  function teardown() {
    thumb.removeEventListener("mousedown", onDown);
    thumb.removeEventListener("keydown", onKey);
    thumb.removeEventListener("focus", show);
    pane.removeEventListener("scroll", show);
    win.removeEventListener("resize", update);
    doc.removeEventListener("scroll", update, { capture: true });
    if (drag) onUp();
    resizeObserver?.disconnect();
    contentObserver.disconnect();
    presenceObserver.disconnect();
    if (fadeTimer) clearTimeout(fadeTimer);
    thumb.remove();
    attached.delete(pane);
  }

  update();
}

/** Attaches thumbs to every marked pane now and later; answers the function that stops watching. */
export function watchScrollPanes(root: Document = document): () => void {
  const scan = (node: ParentNode) => {
    if (node instanceof HTMLElement && node.classList.contains(SCROLL_PANE_CLASS)) attachScrollThumb(node);
    node.querySelectorAll<HTMLElement>(`.${SCROLL_PANE_CLASS}`).forEach(attachScrollThumb);
  };
  scan(root);
  const observer = new MutationObserver((records) => {
    for (const record of records) {
      if (record.type === "attributes" && record.target instanceof HTMLElement) scan(record.target);
      record.addedNodes.forEach((node) => node instanceof HTMLElement && scan(node));
    }
  });
  observer.observe(root.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["class"] });
  return () => observer.disconnect();
}
