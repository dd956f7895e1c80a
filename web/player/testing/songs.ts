// Small records for the player's tests.
import type { Playlist } from "../../core";
import type { QueueSong } from "../store/usePlayerStore";

export function song(id: string, fields: Partial<QueueSong> = {}): QueueSong {
  return {
    id,
    org_id: "org-1",
    youtube_url: `https://youtu.be/${id}`,
    title: `Título ${id}`,
    artist: `Artista ${id}`,
    thumbnail_url: null,
    duration_seconds: 180,
    song_type: "normal",
    cloud_file_id: null,
    cloud_file_size: null,
    cloud_file_hash: null,
    source: "youtube",
    original_format: null,
    backup_status: "pending",
    created_at: "2026-01-01T00:00:00Z",
    updated_at: "2026-01-01T00:00:00Z",
    ...fields,
  };
}

export function service(id = "svc-1", name = "Culto de domingo"): Playlist {
  return { id, org_id: "org-1", name, scheduled_at: null, scheduled_end: null, created_at: "", updated_at: "" };
}
