// The interface's buttons. Backgrounds are inline; the hover background goes to the stylesheet
// through --hy-hover-bg, because an inline background cannot have a hover state.
import { Loader2 } from "lucide-react";
import type { ButtonHTMLAttributes, CSSProperties } from "react";

export type ButtonVariant = "primary" | "secondary" | "ghost" | "danger";
export type ButtonSize = "sm" | "md" | "lg";

type HoverStyle = CSSProperties & { "--hy-hover-bg"?: string };

const SIZES: Record<ButtonSize, CSSProperties> = {
  sm: { padding: "6px 12px", fontSize: 12.5 },
  md: { padding: "8px 16px", fontSize: 13.5 },
  lg: { padding: "11px 20px", fontSize: 14 },
};

const VARIANTS: Record<ButtonVariant, HoverStyle> = {
  primary: { background: "#2563eb", color: "#fff", border: "none", "--hy-hover-bg": "#1d4ed8" },
  secondary: {
    background: "rgba(255,255,255,0.06)",
    color: "#e5e7eb",
    border: "1px solid rgba(255,255,255,0.1)",
    "--hy-hover-bg": "rgba(255,255,255,0.1)",
  },
  ghost: { background: "transparent", color: "#d1d5db", border: "none", "--hy-hover-bg": "rgba(255,255,255,0.06)" },
  danger: { background: "#dc2626", color: "#fff", border: "none", "--hy-hover-bg": "#b91c1c" },
};

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  loading?: boolean;
  fullWidth?: boolean;
  style?: HoverStyle;
}

export function Button({
  variant = "primary",
  size = "md",
  loading = false,
  fullWidth = false,
  disabled,
  style,
  className,
  children,
  type = "button",
  ...rest
}: ButtonProps) {
  const inactive = Boolean(disabled) || loading;
  const look: HoverStyle = {
    display: fullWidth ? "flex" : "inline-flex",
    alignItems: "center",
    justifyContent: "center",
    gap: 7,
    fontWeight: 600,
    borderRadius: 9,
    width: fullWidth ? "100%" : undefined,
    transition: "background 0.13s, transform 0.1s",
    cursor: inactive ? "default" : "pointer",
    opacity: inactive ? 0.45 : 1,
    ...SIZES[size],
    ...VARIANTS[variant],
    ...style,
  };
  const classes = ["hy-btn", `hy-btn-${size}`, className].filter(Boolean).join(" ");
  return (
    <button type={type} {...rest} className={classes} data-variant={variant} disabled={inactive} style={look}>
      {loading && <Loader2 size={size === "sm" ? 13 : 15} className="animate-spin" aria-hidden="true" />}
      {children}
    </button>
  );
}
