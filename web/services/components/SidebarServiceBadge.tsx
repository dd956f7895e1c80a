// The sidebar's badge of a service running now or starting within the hour, from the local
// mirror: read at once, every minute and whenever the mirror changes.
import { useCallback, useEffect } from "react";
import { useNavigate } from "react-router-dom";
import { getDatabase, useCurrentOrgId, useScreenData, type Playlist } from "../../core";
import { SidebarBadge } from "../../shell";
import { formatTime, formatTimeRange, pickServiceBadge } from "../timing";

export const BADGE_POLL_MS = 60_000;

export function SidebarServiceBadge() {
  const navigate = useNavigate();
  const orgId = useCurrentOrgId();
  const load = useCallback(async () => {
    if (!orgId) return null;
    const db = await getDatabase();
    const rows = await db.select<Playlist[]>("SELECT * FROM playlists WHERE org_id = ? ORDER BY scheduled_at ASC", [
      orgId,
    ]);
    return pickServiceBadge(rows);
  }, [orgId]);
  const { data: badge, reload } = useScreenData(load);
  useEffect(() => {
    if (!orgId) return;
    const timer = setInterval(() => void reload(), BADGE_POLL_MS);
    return () => clearInterval(timer);
  }, [orgId, reload]);

  if (!badge) return null;
  const { playlist } = badge;
  const open = () => navigate(`/services/${playlist.id}`);
  if (badge.state === "live") {
    return (
      <SidebarBadge tone="live" heading="Ao vivo" name={playlist.name} onOpen={open}>
        <span className="block" style={{ fontSize: 11.5, fontVariantNumeric: "tabular-nums" }}>
          {playlist.scheduled_at && playlist.scheduled_end
            ? formatTimeRange(playlist.scheduled_at, playlist.scheduled_end)
            : null}
        </span>
      </SidebarBadge>
    );
  }
  return (
    <SidebarBadge tone="soon" heading="Em breve" name={playlist.name} onOpen={open}>
      <span className="flex items-baseline" style={{ gap: 4, fontVariantNumeric: "tabular-nums" }}>
        <span style={{ fontSize: 20, fontWeight: 700, color: "#bfdbfe" }}>{badge.minutesLeft}</span>
        <span style={{ fontSize: 11.5 }}>min</span>
        <span style={{ fontSize: 11.5 }}>·</span>
        <span style={{ fontSize: 11.5 }}>{`às ${playlist.scheduled_at ? formatTime(playlist.scheduled_at) : ""}`}</span>
      </span>
    </SidebarBadge>
  );
}
