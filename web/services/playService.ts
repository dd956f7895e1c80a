// Handing a service to the player: the downloaded entries in service order, each entry known by
// its section and song, so a song standing in two sections keeps both of its places.
import { reportError, trackEvent, type Playlist, type PlaylistSong, type Song } from "../core";
import { getSongFilename, isDownloaded } from "../media";
import { advanceQueue, playSongFile, usePlayerStore, type QueueSong } from "../player";
import type { Section } from "./sections";

export type SongRow = PlaylistSong & { song: Song };

const FEATURE = "playlist";

/** The queue entries of rows, in position order. */
export function queueEntries(rows: readonly SongRow[]): QueueSong[] {
  return [...rows].sort((a, b) => a.position - b.position).map((row) => ({ ...row.song, section_id: row.section_id }));
}

/** The entries whose song file is on this computer, tested one after another, order kept. */
export async function downloadedOnly(entries: readonly QueueSong[]): Promise<QueueSong[]> {
  const kept: QueueSong[] = [];
  for (const entry of entries) if (await isDownloaded(entry.id)) kept.push(entry);
  return kept;
}

function endOfSong(): void {
  advanceQueue().catch((error: unknown) => reportError(error, { feature: FEATURE, step: "song-end" }));
}

/**
 * Starts the first downloaded entry and queues the downloaded ones; answers whether one started.
 * Its own failures are reported here under "play-songs", not under the tag of whoever asked.
 */
export async function playSongs(service: Playlist | null, entries: readonly QueueSong[]): Promise<boolean> {
  if (!service || entries.length === 0) return false;
  try {
    const kept = await downloadedOnly(entries);
    if (kept.length === 0) {
      reportError(new Error("Nenhuma música baixada nesta seleção"), { feature: FEATURE, step: "play-no-downloaded" });
      return false;
    }
    const first = kept[0];
    const path = await getSongFilename(first.id);
    const player = usePlayerStore.getState();
    playSongFile(path, {
      onEnd: endOfSong,
      volume: player.volume,
      durationOverride: first.duration_seconds ?? undefined,
      songId: first.id,
      playlistId: service.id,
    });
    usePlayerStore.getState().play(first, { playlist: service, songs: kept, position: 0 });
    return true;
  } catch (error) {
    reportError(error, { feature: FEATURE, step: "play-songs" });
    return false;
  }
}

/** "Tocar tudo": every row of the loaded sections in position order; played marks change nothing. */
export async function playWholeService(service: Playlist, sections: readonly Section<SongRow>[]): Promise<void> {
  try {
    usePlayerStore.getState().setAutoplay(true);
    trackEvent("culto_started", { playlistId: service.id });
    await playSongs(service, queueEntries(sections.flatMap((section) => section.songs)));
  } catch (error) {
    reportError(error, { feature: FEATURE, step: "play-all" });
  }
}

export async function playSection(service: Playlist, section: Section<SongRow>): Promise<void> {
  try {
    usePlayerStore.getState().setAutoplay(true);
    await playSongs(service, queueEntries(section.songs));
  } catch (error) {
    reportError(error, { feature: FEATURE, step: "play-section" });
  }
}

/**
 * After a reload of the service being played, the player's queue becomes the service's entries
 * that can be played: only the downloaded ones, so that the queue never stops at a missing file.
 */
export async function handOverReload(service: Playlist, rows: readonly SongRow[]): Promise<void> {
  if (usePlayerStore.getState().currentPlaylist?.id !== service.id) return;
  const kept = await downloadedOnly(queueEntries(rows));
  if (usePlayerStore.getState().currentPlaylist?.id !== service.id) return;
  usePlayerStore.getState().setPlaylistSongs(kept);
}
