// The product's mark (the splash's equaliser) and its name.
const BARS: [number, number, number][] = [
  [12, 0, 280],
  [108, 180, 100],
  [188, 88, 192],
  [268, 88, 192],
  [348, 180, 100],
];

export function LogoMark({ size = 32, className }: { size?: number; className?: string }) {
  return (
    <svg
      viewBox="0 0 416 308"
      width={size}
      height={(size * 308) / 416}
      fill="currentColor"
      aria-hidden="true"
      className={className}
    >
      {BARS.map(([x, y, height]) => (
        <rect key={x} x={x} y={y} width={56} height={height} rx={8} />
      ))}
      <rect x={0} y={292} width={416} height={16} rx={8} />
    </svg>
  );
}

export type LogoVariant = "lockup" | "mark" | "wordmark" | "mini";

export interface LogoProps {
  variant?: LogoVariant;
  size?: number;
  className?: string;
}

function Wordmark({ px }: { px: number }) {
  return <span style={{ fontSize: px, fontWeight: 500, letterSpacing: "-0.02em", lineHeight: 1 }}>Hymnarion</span>;
}

export function Logo({ variant = "lockup", size = 32, className }: LogoProps) {
  if (variant === "wordmark") {
    return (
      <span className={className}>
        <Wordmark px={size} />
      </span>
    );
  }
  if (variant === "mark" || variant === "mini") {
    return (
      <span className={["inline-flex text-brand", className].filter(Boolean).join(" ")}>
        <LogoMark size={size} />
      </span>
    );
  }
  return (
    <span className={["inline-flex items-center", className].filter(Boolean).join(" ")} style={{ gap: 12 }}>
      <LogoMark size={size} className="text-brand" />
      <Wordmark px={Math.round(size * 1.2)} />
    </span>
  );
}
