// Whether a sticky bar stands stuck to the top of its scrolling pane, with the pane's content
// passing under it.
import { useEffect, useState, type RefObject } from "react";
import { scrollingPane } from "../../shell";

/** True while the sticky element in `bar` is held at the top of its pane. */
export function useStuck(bar: RefObject<HTMLElement>): boolean {
  const [stuck, setStuck] = useState(false);
  useEffect(() => {
    const element = bar.current;
    if (!element || typeof IntersectionObserver === "undefined") return;
    // The pane less its top pixel: a bar held at the top loses that pixel from sight, while one
    // in the flow below is seen whole, and one below the fold loses its lower part instead. The
    // ratio, not isIntersecting, tells a bar in part in sight: the web view counts a bar seen in
    // part as not intersecting when no threshold lies under its ratio.
    const observer = new IntersectionObserver(
      ([entry]) => {
        const paneTop = entry.rootBounds?.top ?? 1;
        setStuck(entry.intersectionRatio > 0 && entry.boundingClientRect.top < paneTop);
      },
      { root: scrollingPane(element), rootMargin: "-1px 0px 0px 0px", threshold: [0, 1] },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [bar]);
  return stuck;
}
