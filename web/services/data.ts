// Reads of the local mirror for the services and ministries screens.
import { getDatabase, type Group, type Playlist, type PlaylistSong, type Song } from "../core";
import { listSongFiles, type SongFileLookup } from "../media";
import type { ServiceListEntry } from "./grouping";
import type { SongRow } from "./playService";
import type { SectionMinistry } from "./sections";

/** The organisation's services with their entry counts: two reads together, then one listing of the song folder. */
export async function loadServiceList(orgId: string): Promise<ServiceListEntry[]> {
  const db = await getDatabase();
  const listing = listSongFiles();
  const [services, rows] = await Promise.all([
    db.select<Playlist[]>("SELECT * FROM playlists WHERE org_id = ? ORDER BY scheduled_at ASC", [orgId]),
    db.select<{ playlist_id: string; song_id: string }[]>(
      "SELECT ps.playlist_id AS playlist_id, ps.song_id AS song_id FROM playlist_songs ps JOIN playlists p ON p.id = ps.playlist_id WHERE p.org_id = ?",
      [orgId],
    ),
  ]);
  const downloaded = await downloadedSongs(
    rows.map((row) => row.song_id),
    listing,
  );
  const counts = new Map<string, { total: number; downloaded: number }>();
  for (const row of rows) {
    const count = counts.get(row.playlist_id) ?? { total: 0, downloaded: 0 };
    count.total += 1;
    if (downloaded.has(row.song_id)) count.downloaded += 1;
    counts.set(row.playlist_id, count);
  }
  return services.map((service) => ({
    ...service,
    total: counts.get(service.id)?.total ?? 0,
    downloaded: counts.get(service.id)?.downloaded ?? 0,
    optimistic: false,
  }));
}

/** Which of `songIds` have a file on this computer, from one listing of the song folder. */
export async function downloadedSongs(
  songIds: Iterable<string>,
  listing?: Promise<SongFileLookup>,
): Promise<Set<string>> {
  const ids = [...new Set(songIds)];
  if (ids.length === 0) return new Set();
  const find = await (listing ?? listSongFiles());
  const found = await Promise.all(ids.map(async (id) => ((await find(id)) === null ? null : id)));
  return new Set(found.filter((id): id is string => id !== null));
}

export async function deleteLocalService(id: string): Promise<void> {
  const db = await getDatabase();
  await db.execute("DELETE FROM playlists WHERE id = ?", [id]);
}

export interface ServicePageData {
  service: Playlist;
  /** Every row of the service, also those whose song is not in the mirror. */
  allRows: PlaylistSong[];
  rows: SongRow[];
  ministries: SectionMinistry[];
}

export async function loadServicePage(id: string, orgId: string | null): Promise<ServicePageData | null> {
  const db = await getDatabase();
  // The four reads do not wait on each other: the songs are those the service's rows name.
  const [[service], allRows, songs, ministries] = await Promise.all([
    db.select<Playlist[]>("SELECT * FROM playlists WHERE id = ?", [id]),
    db.select<PlaylistSong[]>("SELECT * FROM playlist_songs WHERE playlist_id = ? ORDER BY position", [id]),
    db.select<Song[]>("SELECT * FROM songs WHERE id IN (SELECT song_id FROM playlist_songs WHERE playlist_id = ?)", [
      id,
    ]),
    db.select<SectionMinistry[]>("SELECT id, name, color_index FROM groups WHERE org_id = ?", [orgId ?? ""]),
  ]);
  if (!service) return null;
  const byId = new Map(songs.map((song) => [song.id, song]));
  const rows = allRows.flatMap((row) => {
    const song = byId.get(row.song_id);
    return song ? [{ ...row, song }] : [];
  });
  return { service, allRows, rows, ministries };
}

export async function loadMinistries(orgId: string): Promise<SectionMinistry[]> {
  const db = await getDatabase();
  return db.select<SectionMinistry[]>("SELECT id, name, color_index FROM groups WHERE org_id = ? ORDER BY name", [
    orgId,
  ]);
}

export type SongWithGroups = Song & { group_ids: string[] };

export async function loadSongsForPicker(orgId: string, playlistId: string, sectionId: string | null) {
  const db = await getDatabase();
  const songs = await db.select<Song[]>("SELECT * FROM songs WHERE org_id = ? ORDER BY title", [orgId]);
  const links = await db.select<{ song_id: string; group_id: string }[]>("SELECT song_id, group_id FROM song_groups");
  const groupsOf = new Map<string, string[]>();
  for (const link of links) groupsOf.set(link.song_id, [...(groupsOf.get(link.song_id) ?? []), link.group_id]);
  const inSection = sectionId
    ? await db.select<{ song_id: string }[]>(
        "SELECT song_id FROM playlist_songs WHERE playlist_id = ? AND section_id = ?",
        [playlistId, sectionId],
      )
    : [];
  return {
    songs: songs.map((song): SongWithGroups => ({ ...song, group_ids: groupsOf.get(song.id) ?? [] })),
    inSection: new Set(inSection.map((row) => row.song_id)),
  };
}

export async function loadGroups(orgId: string): Promise<{ groups: Group[]; counts: Map<string, number> }> {
  const db = await getDatabase();
  const groups = await db.select<Group[]>("SELECT * FROM groups WHERE org_id = ? ORDER BY name", [orgId]);
  const rows = await db.select<{ group_id: string; count: number }[]>(
    "SELECT sg.group_id AS group_id, COUNT(*) AS count FROM song_groups sg JOIN songs s ON s.id = sg.song_id WHERE s.org_id = ? GROUP BY sg.group_id",
    [orgId],
  );
  return { groups, counts: new Map(rows.map((row) => [row.group_id, Number(row.count)])) };
}

export async function loadGroupDetail(id: string) {
  const db = await getDatabase();
  const [groupRows, songs, links] = await Promise.all([
    db.select<Group[]>("SELECT * FROM groups WHERE id = ?", [id]),
    db.select<Song[]>(
      "SELECT s.* FROM songs s JOIN song_groups sg ON sg.song_id = s.id WHERE sg.group_id = ? ORDER BY s.title",
      [id],
    ),
    db.select<{ song_id: string; group_id: string }[]>(
      "SELECT sg.song_id AS song_id, sg.group_id AS group_id FROM song_groups sg JOIN songs s ON s.id = sg.song_id JOIN groups g ON g.id = ? AND s.org_id = g.org_id",
      [id],
    ),
  ]);
  const groupsOf = new Map<string, string[]>();
  for (const link of links) groupsOf.set(link.song_id, [...(groupsOf.get(link.song_id) ?? []), link.group_id]);
  return { group: groupRows[0] ?? null, songs, groupsOf };
}

export async function deleteLocalGroup(id: string): Promise<void> {
  const db = await getDatabase();
  await db.execute("DELETE FROM groups WHERE id = ?", [id]);
}
