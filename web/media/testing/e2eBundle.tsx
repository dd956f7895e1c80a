// The media pipeline inside the program's page for the end-to-end tests (see e2e.vite.config.ts):
// the downloads dock mounted over the page, and window.hymMedia to drive the queue and the tools.
import { createRoot } from "react-dom/client";
import { getDatabase, supabase, syncOrganization } from "../../core";
import {
  backfillSongDuration,
  DownloadsDock,
  exportSongToMp3,
  fetchYoutubeMetadata,
  getPreviewUrl,
  searchYoutube,
  useDownloadQueueStore,
} from "../index";

const completed: string[] = [];
const canceled: string[] = [];
const durations: Record<string, number | null> = {};

const queue = () => useDownloadQueueStore.getState();
// As the layout does after a download: the duration is measured and stored.
queue().subscribeCompleted((songId) => {
  completed.push(songId);
  void backfillSongDuration(songId).then((seconds) => (durations[songId] = seconds));
});
queue().subscribeCanceled((songId) => canceled.push(songId));

const mount = document.createElement("div");
mount.id = "media-e2e";
document.body.appendChild(mount);
createRoot(mount).render(<DownloadsDock />);

const api = {
  completed,
  canceled,
  durations,
  enqueue: (songId: string, url: string, title?: string) => queue().enqueue(songId, url, title),
  entries: () => Array.from(queue().byId, ([songId, entry]) => ({ songId, ...entry })),
  async signIn(email: string, password: string, orgId: string) {
    const { error } = await supabase.auth.signInWithPassword({ email, password });
    if (error) throw error;
    await syncOrganization(orgId);
  },
  localDuration: async (songId: string) =>
    (
      await (
        await getDatabase()
      ).select<{ d: number | null }[]>("SELECT duration_seconds AS d FROM songs WHERE id = ?", [songId])
    )[0]?.d ?? null,
  exportSongToMp3,
  fetchYoutubeMetadata,
  searchYoutube,
  getPreviewUrl,
};

declare global {
  interface Window {
    hymMedia?: typeof api;
  }
}
window.hymMedia = api;
