// Loading placeholders.
import type { CSSProperties } from "react";

export const SKELETON_RADII = { none: 0, sm: 4, md: 6, lg: 10, xl: 14, full: 9999 } as const;

export interface SkeletonProps {
  h?: number | string;
  w?: number | string;
  rounded?: keyof typeof SKELETON_RADII;
  mb?: number | string;
  tone?: "dark" | "light";
  className?: string;
  style?: CSSProperties;
}

export function Skeleton({ h = 16, w = "100%", rounded = "md", mb, tone = "dark", className, style }: SkeletonProps) {
  const toneStyle: CSSProperties =
    tone === "light" ? { background: "rgba(0,0,0,0.08)", animation: "pulse-light 1.6s ease-in-out infinite" } : {};
  return (
    <div
      aria-hidden="true"
      className={[tone === "dark" ? "skeleton" : null, className].filter(Boolean).join(" ") || undefined}
      style={{
        height: h,
        width: w,
        borderRadius: SKELETON_RADII[rounded],
        marginBottom: mb,
        flexShrink: 0,
        ...toneStyle,
        ...style,
      }}
    />
  );
}

export function RowSkeleton({ variant = "standalone" }: { variant?: "standalone" | "list" }) {
  const list = variant === "list";
  return (
    <div className="flex items-center" style={{ gap: 12, padding: list ? "6px 0" : "10px 0" }}>
      <Skeleton h={list ? 36 : 48} w={list ? 36 : 48} rounded="lg" />
      <div className="flex flex-1 flex-col" style={{ gap: 6 }}>
        <Skeleton h={list ? 12 : 14} w="55%" />
        <Skeleton h={list ? 10 : 12} w="35%" />
      </div>
      <Skeleton h={list ? 10 : 12} w={36} />
    </div>
  );
}

export function CardSkeleton({ lines = 2 }: { lines?: number }) {
  return (
    <div
      className="flex flex-col"
      style={{ gap: 8, padding: 16, borderRadius: 12, border: "1px solid rgba(255,255,255,0.06)" }}
    >
      {Array.from({ length: lines }, (_, index) => (
        <Skeleton key={index} h={14} w={index === lines - 1 ? "40%" : "80%"} />
      ))}
    </div>
  );
}
