// Shared records of the local mirror, as the pull synchronisation writes them.

export type SongType = "normal" | "playback" | "instrumental" | "vs" | "fundo";
export type BackupStatus = "pending" | "uploaded" | "failed" | "no_account";
export type Permission =
  | "add_songs"
  | "manage_songs"
  | "manage_groups"
  | "manage_playlists"
  | "add_songs_to_playlist"
  | "manage_members"
  | "manage_roles"
  | "manage_integrations";

export interface Org {
  id: string;
  name: string;
  owner_id: string;
  city: string | null;
  timezone: string;
  updated_at: string;
}

export interface Song {
  id: string;
  org_id: string;
  youtube_url: string;
  title: string;
  artist: string;
  thumbnail_url: string | null;
  duration_seconds: number | null;
  song_type: SongType;
  cloud_file_id: string | null;
  cloud_file_size: number | null;
  cloud_file_hash: string | null;
  source: "youtube" | "upload";
  original_format: string | null;
  backup_status: BackupStatus;
  created_at: string;
  updated_at: string;
}

export interface Group {
  id: string;
  org_id: string;
  name: string;
  color_index: number;
  updated_at: string;
}

export interface SongGroup {
  song_id: string;
  group_id: string;
}

export interface Playlist {
  id: string;
  org_id: string;
  name: string;
  scheduled_at: string | null;
  scheduled_end: string | null;
  created_at: string;
  updated_at: string;
}

export interface PlaylistSong {
  playlist_id: string;
  section_id: string;
  song_id: string;
  position: number;
  group_id: string | null;
  section_label: string | null;
}

export interface OrgMember {
  user_id: string;
  org_id: string;
  joined_at: string;
}

export interface Role {
  id: string;
  org_id: string;
  name: string;
  updated_at: string;
}

export interface RolePermission {
  role_id: string;
  permission: Permission;
}

export interface UserRoleAssignment {
  id: string;
  user_id: string;
  org_id: string;
  role_id: string;
  group_id: string | null;
}

export interface InviteCode {
  id: string;
  org_id: string;
  code: string;
  label: string | null;
  created_by: string;
  expires_at: string | null;
  is_active: number;
}

export interface CloudStorageAccount {
  org_id: string;
  provider: "google_drive";
  account_email: string;
  account_user_id: string;
  app_folder_id: string;
  connected_by: string | null;
  connected_at: string;
  last_quota_total: number | null;
  last_quota_used: number | null;
  last_quota_check_at: string | null;
  updated_at: string;
}
