// The library's reads of the local mirror.
import { getDatabase, type Song } from "../core";

export interface MinistryOption {
  id: string;
  name: string;
}

export interface LibraryData {
  songs: Song[];
  ministries: MinistryOption[];
  songGroups: Map<string, string[]>;
}

export async function loadMinistries(orgId: string): Promise<MinistryOption[]> {
  const db = await getDatabase();
  return db.select<MinistryOption[]>("SELECT id, name FROM groups WHERE org_id = ?", [orgId]);
}

// The columns the library's cards, filters, menus and edit dialog read (all but `updated_at`).
const LIBRARY_COLUMNS =
  "id, org_id, youtube_url, title, artist, thumbnail_url, duration_seconds, song_type, cloud_file_id, " +
  "cloud_file_size, cloud_file_hash, source, original_format, backup_status, created_at";

export async function loadLibrary(orgId: string): Promise<LibraryData> {
  const db = await getDatabase();
  // The three reads do not depend on each other: they go out together.
  const [songs, ministries, pairs] = await Promise.all([
    db.select<Song[]>(`SELECT ${LIBRARY_COLUMNS} FROM songs WHERE org_id = ? ORDER BY created_at DESC`, [orgId]),
    db.select<MinistryOption[]>("SELECT id, name FROM groups WHERE org_id = ?", [orgId]),
    db.select<{ song_id: string; group_id: string }[]>(
      "SELECT sg.song_id, sg.group_id FROM song_groups sg JOIN songs s ON s.id = sg.song_id WHERE s.org_id = ?",
      [orgId],
    ),
  ]);
  const songGroups = new Map<string, string[]>();
  for (const { song_id, group_id } of pairs) {
    const list = songGroups.get(song_id);
    if (list) list.push(group_id);
    else songGroups.set(song_id, [group_id]);
  }
  return { songs, ministries, songGroups };
}
