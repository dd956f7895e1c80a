// A square button that shows only an icon; its label is the accessible name.
import type { ButtonHTMLAttributes, CSSProperties, ReactNode } from "react";

export type IconButtonVariant = "ghost" | "danger" | "primary";

type HoverStyle = CSSProperties & { "--hy-hover-bg"?: string };

const HOVER: Record<IconButtonVariant, string> = {
  ghost: "rgba(255,255,255,0.08)",
  danger: "rgba(220,38,38,0.15)",
  primary: "rgba(37,99,235,0.18)",
};

const SIDE = { sm: 32, md: 40 } as const;

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "children"> {
  children: ReactNode;
  label: string;
  size?: keyof typeof SIDE;
  variant?: IconButtonVariant;
  style?: HoverStyle;
}

export function IconButton({
  children,
  label,
  size = "md",
  variant = "ghost",
  disabled,
  style,
  className,
  type = "button",
  ...rest
}: IconButtonProps) {
  const look: HoverStyle = {
    width: SIDE[size],
    height: SIDE[size],
    display: "inline-flex",
    alignItems: "center",
    justifyContent: "center",
    flexShrink: 0,
    background: "transparent",
    border: "none",
    color: "#9ca3af",
    borderRadius: 9,
    cursor: disabled ? "default" : "pointer",
    opacity: disabled ? 0.45 : 1,
    transition: "background 0.13s",
    "--hy-hover-bg": HOVER[variant],
    ...style,
  };
  const classes = ["hy-btn", "hy-iconbtn", className].filter(Boolean).join(" ");
  return (
    <button type={type} {...rest} aria-label={label} className={classes} disabled={disabled} style={look}>
      {children}
    </button>
  );
}
