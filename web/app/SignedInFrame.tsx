// The layout of the signed-in screens with the parts other subsystems give it, and the
// post-download pipeline. Each subsystem wires its part here when it lands.
import { useEffect, useSyncExternalStore, type ReactNode } from "react";
import { useCurrentOrgId } from "../core";
import { AddSongModal, EditSongModal, useLibraryUiStore } from "../library";
import { backfillSongDuration, DownloadsDock, findSongFile, useDownloadQueueStore } from "../media";
import { isPlaying, PlayerBar } from "../player";
import { SidebarServiceBadge } from "../services";
import { AppLayout } from "../shell";
import { getCloudStatus, subscribeCloudStatus, uploadSongToCloud } from "../cloud";
import type { CloudStatus } from "./bootServices";
import {
  setOriginalFormatOnBackend,
  subscribePostDownload,
  syncOrganization,
  type PostDownloadServices,
} from "./postDownload";

interface CloudStatusSource {
  get: () => CloudStatus;
  subscribe: (listener: () => void) => () => void;
}

export const frameParts: {
  /** Services: the sidebar's badge of a service running now or about to start. */
  sidebarBadge: ReactNode;
  /** Playback: the player bar. */
  playerBar: ReactNode;
  /** The song library's add-song and edit-song dialogs and the downloads dock. */
  overlays: ReactNode;
  /** Playback: whether a song plays now, so an update never interrupts it. */
  isPlaying: (() => boolean) | undefined;
  /** Cloud backup: the account store's status. */
  cloudStatus: CloudStatusSource | null;
} = {
  sidebarBadge: <SidebarServiceBadge />,
  playerBar: <PlayerBar />,
  overlays: (
    <>
      <AddSongModal />
      <EditSongModal />
      <DownloadsDock />
    </>
  ),
  isPlaying,
  cloudStatus: { get: getCloudStatus, subscribe: (listener) => subscribeCloudStatus(() => listener()) },
};

export const postDownloadServices: PostDownloadServices = {
  subscribeCompleted: (listener) => useDownloadQueueStore.getState().subscribeCompleted(listener),
  findSongFile,
  backfillSongDuration,
  uploadSongToCloud,
  bumpLibrary: () => useLibraryUiStore.getState().bumpLibrary(),
  syncOrganization,
  setOriginalFormat: setOriginalFormatOnBackend,
};

const noCloud: CloudStatusSource = { get: () => "unknown", subscribe: () => () => {} };

export interface SignedInFrameProps {
  children?: ReactNode;
  services?: PostDownloadServices;
  cloudStatus?: CloudStatusSource | null;
}

export function SignedInFrame({
  children,
  services = postDownloadServices,
  cloudStatus = frameParts.cloudStatus,
}: SignedInFrameProps) {
  const source = cloudStatus ?? noCloud;
  const status = useSyncExternalStore(source.subscribe, source.get);
  const orgId = useCurrentOrgId();
  // A new subscription, with the organisation and cloud status of this moment, whenever either changes.
  useEffect(() => {
    if (!orgId) return;
    return subscribePostDownload(services, orgId, status);
  }, [services, orgId, status]);
  return (
    <AppLayout sidebarBadge={frameParts.sidebarBadge} playerBar={frameParts.playerBar} overlays={frameParts.overlays}>
      {children}
    </AppLayout>
  );
}
