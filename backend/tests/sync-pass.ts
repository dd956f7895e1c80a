// The thirteen selects of one synchronisation pass, written as the front end sends them.
import type { SupabaseClient } from "@supabase/supabase-js";

export const SONG_COLUMNS =
  "id, org_id, youtube_url, title, artist, thumbnail_url, duration_seconds, song_type, cloud_file_id, cloud_file_size, cloud_file_hash, source, original_format, backup_status, created_at, updated_at";
export const CLOUD_COLUMNS =
  "org_id, provider, account_email, account_user_id, app_folder_id, connected_by, connected_at, last_quota_total, last_quota_used, last_quota_check_at, updated_at";

export const PASS_NAMES = [
  "songs",
  "groups",
  "playlists",
  "song_groups",
  "playlist_songs",
  "organization",
  "organization_members",
  "roles",
  "role_permissions",
  "user_role_assignments",
  "org_invite_codes",
  "roles (full)",
  "cloud_storage_accounts",
] as const;

export function passQueries(client: SupabaseClient, orgId: string, since: string) {
  return [
    client.from("songs").select(SONG_COLUMNS).eq("org_id", orgId).gte("updated_at", since),
    client
      .from("groups")
      .select("id, org_id, name, color_index, updated_at")
      .eq("org_id", orgId)
      .gte("updated_at", since),
    client
      .from("playlists")
      .select("id, org_id, name, scheduled_at, scheduled_end, created_at, updated_at")
      .eq("org_id", orgId)
      .gte("updated_at", since),
    client.from("song_groups").select("song_id, group_id, songs!inner(org_id)").eq("songs.org_id", orgId),
    client
      .from("playlist_songs")
      .select("playlist_id, section_id, song_id, position, group_id, section_label, playlists!inner(org_id)")
      .eq("playlists.org_id", orgId),
    client
      .from("organizations")
      .select("id, name, owner_id, city, timezone, created_at, updated_at")
      .eq("id", orgId)
      .single(),
    client.from("organization_members").select("user_id, org_id, joined_at").eq("org_id", orgId),
    client.from("roles").select("id, org_id, name, updated_at").eq("org_id", orgId).gte("updated_at", since),
    client.from("role_permissions").select("role_id, permission, roles!inner(org_id)").eq("roles.org_id", orgId),
    client.from("user_role_assignments").select("id, user_id, org_id, role_id, group_id").eq("org_id", orgId),
    client
      .from("org_invite_codes")
      .select("id, org_id, code, label, created_by, expires_at, is_active")
      .eq("org_id", orgId),
    client.from("roles").select("id").eq("org_id", orgId),
    client.from("cloud_storage_accounts_public").select(CLOUD_COLUMNS).eq("org_id", orgId).maybeSingle(),
  ];
}

/** Runs the thirteen selects at once, as a pass does, keyed by name. */
export async function runPass(client: SupabaseClient, orgId: string, since = "1970-01-01T00:00:00Z") {
  const results = await Promise.all(passQueries(client, orgId, since));
  return Object.fromEntries(PASS_NAMES.map((name, i) => [name, results[i]])) as unknown as Record<
    (typeof PASS_NAMES)[number],
    { data: any; error: any }
  >;
}
