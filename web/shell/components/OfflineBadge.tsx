// Shown while the backend cannot be reached.
import { WifiOff } from "lucide-react";
import { useOnline } from "../../core";

export function OfflineBadge() {
  const online = useOnline();
  if (online) return null;
  return (
    <div
      role="status"
      className="pointer-events-none fixed z-50 flex items-center"
      style={{
        top: 14,
        right: 14,
        gap: 6,
        padding: "4px 10px",
        borderRadius: 9999,
        background: "rgba(10,10,10,0.9)",
        border: "1px solid rgba(217,119,6,0.5)",
        color: "#d97706",
        fontSize: 11,
        fontWeight: 700,
      }}
    >
      <WifiOff size={13} />
      Offline
    </div>
  );
}
