// Cross-fades between a skeleton and the content; the content stays mounted while loading, and the
// skeleton stays mounted once hidden, its endless shimmer paused by the style sheet.
import type { ReactNode } from "react";

export interface LoadingWrapperProps {
  loading: boolean;
  skeleton: ReactNode;
  children?: ReactNode;
}

const FADE = "opacity 0.2s";

export function LoadingWrapper({ loading, skeleton, children }: LoadingWrapperProps) {
  return (
    <div style={{ position: "relative" }}>
      <div
        data-skeleton-layer=""
        aria-hidden={loading ? undefined : true}
        style={
          loading
            ? { opacity: 1, transition: FADE }
            : {
                position: "absolute",
                inset: 0,
                opacity: 0,
                pointerEvents: "none",
                transition: FADE,
                overflow: "hidden",
              }
        }
      >
        {skeleton}
      </div>
      <div
        style={
          loading
            ? {
                position: "absolute",
                inset: 0,
                opacity: 0,
                pointerEvents: "none",
                transition: FADE,
                overflow: "hidden",
              }
            : { opacity: 1, transition: FADE }
        }
      >
        {children}
      </div>
    </div>
  );
}
