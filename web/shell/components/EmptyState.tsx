// What a screen shows when it has nothing to list.
import type { ComponentType } from "react";
import { Button } from "./Button";

export interface EmptyStateProps {
  icon: ComponentType<{ size?: number | string; color?: string }>;
  title: string;
  description?: string;
  actionLabel?: string;
  onAction?: () => void;
}

export function EmptyState({ icon: Icon, title, description, actionLabel, onAction }: EmptyStateProps) {
  return (
    <div
      className="animate-fade-slide-in flex flex-col items-center text-center"
      style={{ padding: "48px 24px", gap: 12 }}
    >
      <div
        className="animate-pop-in flex items-center justify-center"
        style={{ width: 56, height: 56, borderRadius: 16, background: "rgba(255,255,255,0.04)" }}
      >
        <Icon size={26} color="#6b7280" />
      </div>
      <div style={{ fontSize: 15, fontWeight: 700, color: "#e5e7eb" }}>{title}</div>
      {description && <div style={{ fontSize: 13, color: "#9ca3af", maxWidth: 320 }}>{description}</div>}
      {actionLabel && onAction && <Button onClick={onAction}>{actionLabel}</Button>}
    </div>
  );
}
