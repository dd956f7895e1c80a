// Song pictures come from the video site; without the internet they cannot load, and the web
// view would draw its broken-image sign on every card, row and player bar. A picture that fails
// is shown as the same music-note tile that songs without a picture have.
const NOTE =
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 48"><rect width="48" height="48" fill="#16161f"/>' +
  '<g transform="translate(15 15) scale(0.75)" fill="none" stroke="#6b7280" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">' +
  '<path d="M9 18V5l12-2v13"/><circle cx="6" cy="18" r="3"/><circle cx="18" cy="16" r="3"/></g></svg>';
export const MISSING_PICTURE = `data:image/svg+xml,${encodeURIComponent(NOTE)}`;

/** Replaces every picture of `root` that fails to load; answers the removal of the listener. */
export function replaceBrokenImages(root: Document = document): () => void {
  const onError = (event: Event) => {
    const image = event.target;
    if (!(image instanceof HTMLImageElement) || image.getAttribute("src") === MISSING_PICTURE) return;
    image.src = MISSING_PICTURE;
  };
  // Errors of images do not bubble: only a capturing listener on the document sees them all.
  root.addEventListener("error", onError, true);
  return () => root.removeEventListener("error", onError, true);
}
