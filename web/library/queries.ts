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

export async function loadLibrary(orgId: string): Promise<LibraryData> {
  const db = await getDatabase();
  const songs = await db.select<Song[]>("SELECT * FROM songs WHERE org_id = ? ORDER BY created_at DESC", [orgId]);
  const ministries = await db.select<MinistryOption[]>("SELECT id, name FROM groups WHERE org_id = ?", [orgId]);
  const pairs = await db.select<{ song_id: string; group_id: string }[]>(
    "SELECT sg.song_id, sg.group_id FROM song_groups sg JOIN songs s ON s.id = sg.song_id WHERE s.org_id = ?",
    [orgId],
  );
  const songGroups = new Map<string, string[]>();
  for (const { song_id, group_id } of pairs) {
    const list = songGroups.get(song_id);
    if (list) list.push(group_id);
    else songGroups.set(song_id, [group_id]);
  }
  return { songs, ministries, songGroups };
}
