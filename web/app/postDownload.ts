// What happens to a song once the download queue reports its file complete: its duration, its
// format on the backend, a synchronisation pass, and a backup when a cloud account is connected.
import { reportError, supabase, syncOrganization } from "../core";
import type { CloudStatus } from "./bootServices";

export const LOSSLESS_EXTENSIONS = ["wav", "flac", "aiff", "aif"];

export interface PostDownloadServices {
  subscribeCompleted: (listener: (songId: string) => void) => () => void;
  findSongFile: (songId: string) => Promise<string | null>;
  /** Media pipeline: measures the song's duration. */
  backfillSongDuration: ((songId: string) => Promise<unknown>) | null;
  /** Cloud backup: uploads the song file (not landed yet). */
  uploadSongToCloud:
    | ((request: {
        orgId: string;
        songId: string;
        filePath: string;
        ext: string;
        kind: "lossless" | "lossy";
      }) => Promise<void>)
    | null;
  bumpLibrary: () => void;
  syncOrganization: (orgId: string) => Promise<void>;
  setOriginalFormat: (songId: string, format: string) => Promise<unknown>;
}

function extensionOf(path: string): string {
  const dot = path.lastIndexOf(".");
  return dot < 0 ? "" : path.slice(dot + 1).toLowerCase();
}

export async function runPostDownload(
  services: PostDownloadServices,
  songId: string,
  orgId: string,
  cloudStatus: CloudStatus,
): Promise<void> {
  if (services.backfillSongDuration) {
    services
      .backfillSongDuration(songId)
      .catch((error) => reportError(error, { feature: "downloads", step: "duration-backfill" }));
  }
  try {
    const file = await services.findSongFile(songId);
    const ext = file ? extensionOf(file) : "";
    if (ext) await services.setOriginalFormat(songId, ext);
  } catch (error) {
    console.warn("[downloads] original_format detection failed:", error);
  }
  try {
    await services.syncOrganization(orgId);
    services.bumpLibrary();
  } catch (error) {
    reportError(error, { feature: "downloads", step: "post-download-sync" });
  }
  if (cloudStatus !== "connected" || !services.uploadSongToCloud) return;
  const file = await services.findSongFile(songId);
  if (!file) return;
  const ext = extensionOf(file);
  try {
    await services.uploadSongToCloud({
      orgId,
      songId,
      filePath: file,
      ext,
      kind: LOSSLESS_EXTENSIONS.includes(ext) ? "lossless" : "lossy",
    });
  } catch (error) {
    reportError(error, { feature: "downloads", step: "upload-after-download", extras: { songId } });
  }
}

/** Starts one job per completed download; answers the function that stops listening. */
export function subscribePostDownload(
  services: PostDownloadServices,
  orgId: string,
  cloudStatus: CloudStatus,
): () => void {
  return services.subscribeCompleted((songId) => {
    runPostDownload(services, songId, orgId, cloudStatus).catch((error) =>
      reportError(error, { feature: "downloads", step: "post-download" }),
    );
  });
}

export const setOriginalFormatOnBackend = async (songId: string, format: string) => {
  await supabase.from("songs").update({ original_format: format }).eq("id", songId);
};

export { syncOrganization };
