// The rows of a large organisation, the same for the backend and for the direct SQLite writes:
// 2,000 songs, 40 ministries, 300 services with 3,000 entries and 200 role permissions.
import { randomUUID } from "node:crypto";

const PERMISSIONS = [
  "add_songs",
  "manage_songs",
  "manage_groups",
  "manage_playlists",
  "add_songs_to_playlist",
  "manage_members",
  "manage_roles",
  "manage_integrations",
];

export function largeOrg({
  ownerId,
  songs = 2000,
  groups = 40,
  services = 300,
  entriesPerService = 10,
  roles = 25,
} = {}) {
  const orgId = randomUUID();
  const time = new Date(Date.UTC(2026, 0, 1)).toISOString();
  const org = {
    id: orgId,
    name: "Igreja de referência",
    owner_id: ownerId,
    city: "Recife",
    timezone: "America/Recife",
  };
  const groupRows = Array.from({ length: groups }, (_, i) => ({
    id: randomUUID(),
    org_id: orgId,
    name: `Ministério ${i + 1}`,
    color_index: i % 6,
  }));
  const songRows = Array.from({ length: songs }, (_, i) => ({
    id: randomUUID(),
    org_id: orgId,
    youtube_url: `https://youtu.be/bench${String(i).padStart(6, "0")}`,
    title: `Canção ${i + 1}`,
    artist: `Artista ${(i % 90) + 1}`,
    thumbnail_url: `https://i.ytimg.com/vi/bench${i}/hqdefault.jpg`,
    duration_seconds: 180 + (i % 240),
    song_type: "normal",
    source: "youtube",
    backup_status: "pending",
  }));
  const serviceRows = Array.from({ length: services }, (_, i) => {
    const start = Date.UTC(2026, 0, 1 + i, 22);
    return {
      id: randomUUID(),
      org_id: orgId,
      name: `Culto ${i + 1}`,
      scheduled_at: new Date(start).toISOString(),
      scheduled_end: new Date(start + 5_400_000).toISOString(),
    };
  });
  const entryRows = serviceRows.flatMap((service, s) =>
    Array.from({ length: entriesPerService }, (_, e) => {
      const group = groupRows[(s + Math.floor(e / 5)) % groups];
      return {
        playlist_id: service.id,
        section_id: `sec-${group.id}`,
        song_id: songRows[(s * entriesPerService + e) % songs].id,
        position: e,
        group_id: group.id,
        section_label: null,
      };
    }),
  );
  const roleRows = Array.from({ length: roles }, (_, i) => ({
    id: randomUUID(),
    org_id: orgId,
    name: `Papel ${i + 1}`,
  }));
  const grantRows = roleRows.flatMap((role) => PERMISSIONS.map((permission) => ({ role_id: role.id, permission })));
  return {
    orgId,
    time,
    org,
    groups: groupRows,
    songs: songRows,
    services: serviceRows,
    entries: entryRows,
    roles: roleRows,
    grants: grantRows,
  };
}
