// Shows the toasts of the store, newest at the bottom, in the top right corner.
import { AlertCircle, CheckCircle2, Info, X } from "lucide-react";
import { useToastStore, type ToastKind } from "../toastStore";
import { IconButton } from "./IconButton";

export const TOAST_ICONS = { success: CheckCircle2, error: AlertCircle, info: Info } as const;
export const TOAST_COLORS: Record<ToastKind, string> = { success: "#22c55e", error: "#ef4444", info: "#3b82f6" };

export function ToastViewport() {
  const items = useToastStore((state) => state.items);
  const dismiss = useToastStore((state) => state.dismiss);
  if (items.length === 0) return null;
  return (
    <div
      className="pointer-events-none fixed z-40 flex flex-col"
      style={{ top: 16, right: 16, maxWidth: 360, width: "100%", gap: 8 }}
    >
      {items.map((toast) => {
        const Icon = TOAST_ICONS[toast.kind];
        return (
          <div
            key={toast.id}
            role="status"
            aria-live="polite"
            data-toast-kind={toast.kind}
            className="animate-fade-slide-in pointer-events-auto flex items-start"
            style={{
              gap: 10,
              padding: "10px 8px 10px 12px",
              borderRadius: 12,
              background: "rgba(17,17,27,0.85)",
              backdropFilter: "blur(16px)",
              WebkitBackdropFilter: "blur(16px)",
              border: "1px solid rgba(255,255,255,0.08)",
              boxShadow: "0 12px 32px -8px rgba(0,0,0,0.6)",
            }}
          >
            <Icon size={18} color={TOAST_COLORS[toast.kind]} style={{ flexShrink: 0, marginTop: 1 }} />
            <div className="min-w-0 flex-1">
              <div style={{ fontSize: 14, fontWeight: 500, color: "#f3f4f6" }}>{toast.title}</div>
              {toast.body && (
                <div style={{ fontSize: 12, color: "#9ca3af", marginTop: 2, overflowWrap: "anywhere" }}>
                  {toast.body}
                </div>
              )}
            </div>
            <IconButton label="Fechar" size="sm" onClick={() => dismiss(toast.id)} style={{ width: 24, height: 24 }}>
              <X size={14} />
            </IconButton>
          </div>
        );
      })}
    </div>
  );
}
