// What the local mirror holds of the backend, described once: the pull pass builds its queries
// and writes from it, and the realtime feed its subscriptions.

/** How a pass reads a backend table or view. */
export type PullKind =
  /** Only rows whose `updated_at` is not before the last pass; the whole id list decides deletions. */
  | "incremental"
  /** Every row of the organisation, on every pass. */
  | "whole"
  /** Exactly one row (the pass fails without it). */
  | "single"
  /** At most one row. */
  | "maybeSingle";

/** How a query is narrowed to the organisation: by a column of its own, or of an embedded parent row. */
export type OrgScope = { column: string } | { parent: string; column: string };

export interface MirroredTable {
  /** The backend table or view that is read. */
  source: string;
  /** The columns read, in this order. */
  columns: readonly string[];
  pull: PullKind;
  scope: OrgScope;
  /** The key columns that order the pages of a whole read. */
  key: readonly string[];
  /** The local table and the columns written to it (those read, unless given). */
  local: { table: string; columns?: readonly string[] };
  /** Whether the realtime feed watches it, and whether its events are filtered to the organisation. */
  watch: "org" | "all" | null;
}

const SONG_COLUMNS = [
  "id",
  "org_id",
  "youtube_url",
  "title",
  "artist",
  "thumbnail_url",
  "duration_seconds",
  "song_type",
  "cloud_file_id",
  "cloud_file_size",
  "cloud_file_hash",
  "source",
  "original_format",
  "backup_status",
  "created_at",
  "updated_at",
] as const;

const CLOUD_COLUMNS = [
  "org_id",
  "provider",
  "account_email",
  "account_user_id",
  "app_folder_id",
  "connected_by",
  "connected_at",
  "last_quota_total",
  "last_quota_used",
  "last_quota_check_at",
  "updated_at",
] as const;

const byOrg: OrgScope = { column: "org_id" };

/** The mirrored tables, in the order in which a pass checks their answers and writes them. */
export const MIRRORED_TABLES = {
  songs: {
    source: "songs",
    columns: SONG_COLUMNS,
    pull: "incremental",
    scope: byOrg,
    key: ["id"],
    local: { table: "songs" },
    watch: "org",
  },
  groups: {
    source: "groups",
    columns: ["id", "org_id", "name", "color_index", "updated_at"],
    pull: "incremental",
    scope: byOrg,
    key: ["id"],
    local: { table: "groups" },
    watch: "org",
  },
  playlists: {
    source: "playlists",
    columns: ["id", "org_id", "name", "scheduled_at", "scheduled_end", "created_at", "updated_at"],
    pull: "incremental",
    scope: byOrg,
    key: ["id"],
    local: { table: "playlists" },
    watch: "org",
  },
  song_groups: {
    source: "song_groups",
    columns: ["song_id", "group_id"],
    pull: "whole",
    scope: { parent: "songs", column: "org_id" },
    key: ["song_id", "group_id"],
    local: { table: "song_groups" },
    watch: "all",
  },
  playlist_songs: {
    source: "playlist_songs",
    columns: ["playlist_id", "section_id", "song_id", "position", "group_id", "section_label"],
    pull: "whole",
    scope: { parent: "playlists", column: "org_id" },
    key: ["playlist_id", "section_id", "song_id"],
    local: { table: "playlist_songs" },
    watch: "all",
  },
  organization: {
    source: "organizations",
    columns: ["id", "name", "owner_id", "city", "timezone", "created_at", "updated_at"],
    pull: "single",
    scope: { column: "id" },
    key: ["id"],
    // The mirror does not keep the organisation's creation time.
    local: { table: "orgs", columns: ["id", "name", "owner_id", "city", "timezone", "updated_at"] },
    watch: "all",
  },
  organization_members: {
    source: "organization_members",
    columns: ["user_id", "org_id", "joined_at"],
    pull: "whole",
    scope: byOrg,
    key: ["user_id"],
    local: { table: "organization_members" },
    watch: "org",
  },
  roles: {
    source: "roles",
    columns: ["id", "org_id", "name", "updated_at"],
    pull: "incremental",
    scope: byOrg,
    key: ["id"],
    local: { table: "roles" },
    watch: "org",
  },
  role_permissions: {
    source: "role_permissions",
    columns: ["role_id", "permission"],
    pull: "whole",
    scope: { parent: "roles", column: "org_id" },
    key: ["role_id", "permission"],
    local: { table: "role_permissions" },
    watch: "all",
  },
  user_role_assignments: {
    source: "user_role_assignments",
    columns: ["id", "user_id", "org_id", "role_id", "group_id"],
    pull: "whole",
    scope: byOrg,
    key: ["id"],
    local: { table: "user_role_assignments" },
    watch: "all",
  },
  org_invite_codes: {
    source: "org_invite_codes",
    columns: ["id", "org_id", "code", "label", "created_by", "expires_at", "is_active"],
    pull: "whole",
    scope: byOrg,
    key: ["id"],
    local: { table: "org_invite_codes" },
    watch: "org",
  },
  cloud_storage_accounts: {
    // A view of the account without its tokens; the account itself is not watched.
    source: "cloud_storage_accounts_public",
    columns: CLOUD_COLUMNS,
    pull: "maybeSingle",
    scope: byOrg,
    key: ["org_id"],
    local: { table: "cloud_storage_accounts" },
    watch: null,
  },
} as const satisfies Record<string, MirroredTable>;

export type MirroredTableName = keyof typeof MIRRORED_TABLES;

export const MIRRORED_TABLE_NAMES = Object.keys(MIRRORED_TABLES) as MirroredTableName[];

/** The tables whose ids a pass reads whole, so rows deleted on the backend leave the mirror too. */
export const INCREMENTAL_TABLE_NAMES = MIRRORED_TABLE_NAMES.filter(
  (name) => MIRRORED_TABLES[name].pull === "incremental",
);

/** The columns written to the local table. */
export function localColumns(name: MirroredTableName): readonly string[] {
  const table: MirroredTable = MIRRORED_TABLES[name];
  return table.local.columns ?? table.columns;
}

/** The order in which the realtime feed subscribes the watched tables. */
const FEED_ORDER: readonly MirroredTableName[] = [
  "songs",
  "playlists",
  "groups",
  "organization_members",
  "roles",
  "org_invite_codes",
  "organization",
  "playlist_songs",
  "song_groups",
  "role_permissions",
  "user_role_assignments",
];

/** The backend tables that the realtime feed watches, each with whether its events are filtered to the organisation. */
export const REALTIME_TABLES: readonly { table: string; filter: boolean }[] = FEED_ORDER.map((name) => {
  const table: MirroredTable = MIRRORED_TABLES[name];
  return { table: table.source, filter: table.watch === "org" };
});
