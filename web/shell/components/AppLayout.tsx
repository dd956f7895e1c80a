// The frame of every signed-in screen. The sidebar's service badge, the player bar and the
// overlays of other subsystems (song dialogs, downloads dock) are handed in by the composition root.
import { useEffect, type ReactNode } from "react";
import { watchScrollPanes } from "../scrollThumb";
import { DonationBanner } from "./DonationBanner";
import { OfflineBadge } from "./OfflineBadge";
import { Sidebar } from "./Sidebar";

export interface AppLayoutProps {
  children?: ReactNode;
  /** In the sidebar, below the destinations. */
  sidebarBadge?: ReactNode;
  /** Below the routed page. */
  playerBar?: ReactNode;
  /** Above everything: dialogs opened from any screen, the downloads dock. */
  overlays?: ReactNode;
}

export function AppLayout({ children, sidebarBadge, playerBar, overlays }: AppLayoutProps) {
  useEffect(() => watchScrollPanes(document), []);
  return (
    <div className="flex h-screen w-screen overflow-hidden bg-bg-app text-heading">
      <Sidebar serviceBadge={sidebarBadge} />
      <div className="flex min-w-0 flex-1 flex-col">
        <DonationBanner />
        <main className="styled-scroll min-h-0 flex-1 overflow-y-auto">{children}</main>
        {playerBar}
      </div>
      {overlays}
      <OfflineBadge />
    </div>
  );
}
