// Backend rows of a small organisation, for the synchronisation tests.
import type { FakeBackend } from "./fakeBackend";

export const OLD = "2026-01-01T00:00:00.000Z";

export function seedOrg(backend: FakeBackend, orgId: string, ownerId = "owner-1"): void {
  const p = (id: string) => `${orgId}-${id}`;
  backend.rows("organizations").push({
    id: orgId,
    name: `Igreja ${orgId}`,
    owner_id: ownerId,
    city: null,
    timezone: null,
    created_at: OLD,
    updated_at: OLD,
  });
  backend.rows("organization_members").push({ user_id: ownerId, org_id: orgId, joined_at: OLD });
  backend
    .rows("songs")
    .push(
      song(p("song-1"), orgId, { title: "Grande é o Senhor" }),
      song(p("song-2"), orgId, { title: "Santo", song_type: null, source: null, backup_status: null }),
    );
  backend.rows("groups").push({ id: p("group-1"), org_id: orgId, name: "Louvor", color_index: null, updated_at: OLD });
  backend.rows("song_groups").push({ song_id: p("song-1"), group_id: p("group-1") });
  backend.rows("playlists").push({
    id: p("service-1"),
    org_id: orgId,
    name: "Culto",
    scheduled_at: "2026-02-01T22:00:00Z",
    scheduled_end: "2026-02-01T23:30:00Z",
    created_at: OLD,
    updated_at: OLD,
  });
  backend.rows("playlist_songs").push(
    {
      playlist_id: p("service-1"),
      section_id: "sec-a",
      song_id: p("song-1"),
      position: 0,
      group_id: p("group-1"),
      section_label: null,
    },
    {
      playlist_id: p("service-1"),
      section_id: "sec-b",
      song_id: p("song-1"),
      position: 1,
      group_id: null,
      section_label: "Ofertório",
    },
  );
  backend.rows("roles").push({ id: p("role-1"), org_id: orgId, name: "Músico", updated_at: OLD });
  backend.rows("role_permissions").push({ role_id: p("role-1"), permission: "manage_songs" });
  backend
    .rows("user_role_assignments")
    .push({ id: p("assign-1"), user_id: "member-1", org_id: orgId, role_id: p("role-1"), group_id: null });
  backend.rows("org_invite_codes").push({
    id: p("invite-1"),
    org_id: orgId,
    code: `CODE-${orgId}`,
    label: null,
    created_by: ownerId,
    expires_at: null,
    is_active: true,
  });
  backend.rows("cloud_storage_accounts_public").push({
    org_id: orgId,
    provider: "google_drive",
    account_email: "a@example.com",
    account_user_id: "u",
    app_folder_id: "f",
    connected_by: ownerId,
    connected_at: OLD,
    last_quota_total: 100,
    last_quota_used: 1,
    last_quota_check_at: null,
    updated_at: OLD,
  });
}

export function song(id: string, orgId: string, fields: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    id,
    org_id: orgId,
    youtube_url: `https://youtu.be/${id}`,
    title: id,
    artist: "Artista",
    thumbnail_url: null,
    duration_seconds: 200,
    song_type: "normal",
    cloud_file_id: null,
    cloud_file_size: null,
    cloud_file_hash: null,
    source: "youtube",
    original_format: null,
    backup_status: "pending",
    created_at: OLD,
    updated_at: OLD,
    ...fields,
  };
}
