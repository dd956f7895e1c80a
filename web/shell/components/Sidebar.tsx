// The fixed left column of every signed-in screen.
import { CalendarDays, Heart, House, LayoutGrid, LogOut, Music, Users, type LucideIcon } from "lucide-react";
import { useCallback, useEffect, useState, type ReactNode } from "react";
import { NavLink, useNavigate } from "react-router-dom";
import { setCurrentOrgId, supabase, useAuthStore, useCurrentOrgId, useScreenData } from "../../core";
import { getVersion } from "../../platform";
import { openDonationPage } from "../donation";
import { toastSuccess } from "../toastStore";
import { usePrefetchRoute, type PrefetchKey } from "../usePrefetchRoute";
import { Logo } from "./Logo";
import { LogoutModal } from "./LogoutModal";

export const SIDEBAR_WIDTH = 208;

interface SidebarItem {
  path: string;
  label: string;
  icon: LucideIcon;
  prefetch: PrefetchKey | null;
}

export const SIDEBAR_ITEMS: readonly SidebarItem[] = [
  { path: "/services", label: "Cultos", icon: CalendarDays, prefetch: "playlists" },
  { path: "/library", label: "Biblioteca", icon: Music, prefetch: "library" },
  { path: "/ministries", label: "Ministérios", icon: LayoutGrid, prefetch: "groups" },
  { path: "/manage", label: "Organização", icon: Users, prefetch: null },
];

function useOrgName(orgId: string | null): string | null {
  const load = useCallback(async () => {
    if (!orgId) return null;
    const { data } = await supabase.from("organizations").select("name").eq("id", orgId).single();
    return data?.name ? String(data.name) : null;
  }, [orgId]);
  // A failed read leaves the name unset (offline there is no organisation card).
  return useScreenData(load).data ?? null;
}

interface BadgeTone {
  background: string;
  border: string;
  color: string;
  dotClass: string;
  dot: string;
}

const LIVE_TONE: BadgeTone = {
  background: "rgba(20,83,45,0.35)",
  border: "1px solid rgba(34,197,94,0.4)",
  color: "#86efac",
  dotClass: "animate-pulse-light",
  dot: "#22c55e",
};
const SOON_TONE: BadgeTone = {
  background: "rgba(10,15,30,0.6)",
  border: "1px dashed rgba(59,130,246,0.55)",
  color: "#93c5fd",
  dotClass: "animate-badge-flicker",
  dot: "#3b82f6",
};

export interface SidebarBadgeProps {
  tone: "live" | "soon";
  heading: string;
  name: string;
  onOpen: () => void;
  children: ReactNode;
}

/** The sidebar's badge: a blinking heading, a name, then what the caller adds. */
export function SidebarBadge({ tone: toneName, heading, name, onOpen, children }: SidebarBadgeProps) {
  const tone = toneName === "live" ? LIVE_TONE : SOON_TONE;
  return (
    <div style={{ marginTop: 16 }}>
      <button
        type="button"
        onClick={onOpen}
        className="flex w-full items-center text-left"
        style={{
          gap: 8,
          padding: "10px 12px",
          borderRadius: 12,
          background: tone.background,
          border: tone.border,
          color: tone.color,
        }}
      >
        <span className="min-w-0 flex-1">
          <span
            className="flex items-center"
            style={{ gap: 6, fontSize: 10.5, fontWeight: 700, letterSpacing: "0.08em", textTransform: "uppercase" }}
          >
            <span className={tone.dotClass} style={{ width: 7, height: 7, borderRadius: 9999, background: tone.dot }} />
            {heading}
          </span>
          <span className="block truncate" style={{ fontSize: 13, fontWeight: 600, color: "#f3f4f6", marginTop: 3 }}>
            {name}
          </span>
          {children}
        </span>
        <span aria-hidden="true">›</span>
      </button>
    </div>
  );
}

export interface SidebarProps {
  /** Below the destinations: the badge of a service running or about to start, which services draws. */
  serviceBadge?: ReactNode;
}

export function Sidebar({ serviceBadge }: SidebarProps) {
  const navigate = useNavigate();
  const prefetch = usePrefetchRoute();
  const orgId = useCurrentOrgId();
  const orgName = useOrgName(orgId);
  const [version, setVersion] = useState<string | null>(null);
  const [exitOpen, setExitOpen] = useState(false);

  useEffect(() => {
    let stale = false;
    getVersion().then(
      (value) => !stale && setVersion(value),
      () => {},
    );
    return () => {
      stale = true;
    };
  }, []);

  const exitOrg = () => {
    setCurrentOrgId(null);
    setExitOpen(false);
    toastSuccess("Organização desconectada");
    navigate("/org");
  };

  const signOut = () => {
    setExitOpen(false);
    void useAuthStore.getState().signOut();
  };

  return (
    <aside
      className="flex h-full flex-col bg-bg-sidebar"
      style={{
        width: SIDEBAR_WIDTH,
        flexShrink: 0,
        borderRight: "1px solid rgba(255,255,255,0.04)",
        padding: "20px 12px 12px",
      }}
    >
      <div style={{ padding: "0 8px 20px", color: "#f3f4f6" }}>
        <Logo variant="lockup" size={18} />
      </div>
      <nav className="flex flex-col" style={{ gap: 2 }}>
        {SIDEBAR_ITEMS.map((item) => (
          <NavLink
            key={item.path}
            to={item.path}
            onMouseEnter={item.prefetch ? () => prefetch(item.prefetch!) : undefined}
            className={({ isActive }) =>
              `flex items-center ${isActive ? "" : "text-[#9ca3af] hover:bg-white/[0.04] hover:text-white"}`
            }
            style={({ isActive }) => ({
              gap: 10,
              padding: "9px 10px",
              borderRadius: 8,
              fontSize: 14,
              fontWeight: 500,
              borderLeft: `3px solid ${isActive ? "#3b82f6" : "transparent"}`,
              background: isActive ? "rgba(30,58,138,0.19)" : undefined,
              color: isActive ? "#eff6ff" : undefined,
              transition: "border-color 0.22s, background 0.22s, color 0.22s",
            })}
          >
            <item.icon size={17} />
            {item.label}
          </NavLink>
        ))}
      </nav>
      {serviceBadge}
      <div className="mt-auto flex flex-col" style={{ gap: 8 }}>
        <button
          type="button"
          onClick={() => void openDonationPage()}
          className="flex items-center hover:bg-white/[0.04]"
          style={{ gap: 8, padding: "8px 10px", borderRadius: 8, fontSize: 13, fontWeight: 500, color: "#f472b6" }}
        >
          <Heart size={15} />
          Apoiar o Hymnarion
        </button>
        {orgName && (
          <div
            className="flex items-center"
            style={{
              gap: 8,
              padding: "8px 10px",
              borderRadius: 10,
              background: "rgba(255,255,255,0.03)",
              border: "1px solid rgba(255,255,255,0.06)",
            }}
          >
            <span
              className="flex items-center justify-center"
              style={{ width: 26, height: 26, borderRadius: 7, background: "#2563eb", flexShrink: 0 }}
            >
              <House size={14} color="#fff" />
            </span>
            <span
              className="truncate"
              style={{ fontSize: 13, fontWeight: 600, color: "#e5e7eb" }}
              data-testid="sidebar-org-name"
            >
              {orgName}
            </span>
          </div>
        )}
        <button
          type="button"
          onClick={() => setExitOpen(true)}
          className="flex items-center text-[#9ca3af] hover:bg-white/[0.04] hover:text-white"
          style={{ gap: 8, padding: "8px 10px", borderRadius: 8, fontSize: 13, fontWeight: 500 }}
        >
          <LogOut size={15} />
          Sair
        </button>
        {version && (
          <div
            style={{
              fontSize: 10,
              color: "#374151",
              fontVariantNumeric: "tabular-nums",
              textAlign: "right",
              padding: "0 4px",
            }}
          >
            {`v${version}`}
          </div>
        )}
      </div>
      <LogoutModal
        open={exitOpen}
        orgName={orgName}
        onExitOrg={exitOrg}
        onSignOut={signOut}
        onClose={() => setExitOpen(false)}
      />
    </aside>
  );
}
