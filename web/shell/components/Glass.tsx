// The glow backdrop and the glass card of the sign-in and organisation screens.
import type { CSSProperties, ReactNode } from "react";

export const GLOW_INTENSITIES = {
  soft: { primary: 0.1, secondary: 0.06 },
  normal: { primary: 0.18, secondary: 0.1 },
  strong: { primary: 0.26, secondary: 0.16 },
} as const;

export function GlowBackdrop({ intensity = "normal" }: { intensity?: keyof typeof GLOW_INTENSITIES }) {
  const { primary, secondary } = GLOW_INTENSITIES[intensity];
  return (
    <div aria-hidden="true" className="pointer-events-none absolute inset-0 overflow-hidden">
      <div
        style={{
          position: "absolute",
          width: 600,
          height: 600,
          left: "50%",
          top: "20%",
          transform: "translate(-50%, -50%)",
          borderRadius: "50%",
          background: `radial-gradient(circle, rgba(59,130,246,${primary}) 0%, transparent 70%)`,
          filter: "blur(40px)",
        }}
      />
      <div
        style={{
          position: "absolute",
          width: 400,
          height: 400,
          right: "20%",
          bottom: 0,
          transform: "translate(50%, 50%)",
          borderRadius: "50%",
          background: `radial-gradient(circle, rgba(96,165,250,${secondary}) 0%, transparent 70%)`,
          filter: "blur(60px)",
        }}
      />
    </div>
  );
}

export function GlassCard({
  children,
  className,
  style,
}: {
  children?: ReactNode;
  className?: string;
  style?: CSSProperties;
}) {
  return (
    <div
      className={className}
      style={{
        borderRadius: 16,
        background: "rgba(19,19,31,0.55)",
        backdropFilter: "blur(20px) saturate(180%)",
        WebkitBackdropFilter: "blur(20px) saturate(180%)",
        border: "1px solid rgba(255,255,255,0.08)",
        boxShadow: "0 24px 48px -16px rgba(0,0,0,0.6), inset 0 1px 0 rgba(255,255,255,0.05)",
        ...style,
      }}
    >
      {children}
    </div>
  );
}
