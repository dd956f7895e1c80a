// The in-process half: the same rows written into SQLite directly, with the pass's statements,
// one at a time (each its own commit, as over the host) and then inside one transaction.
import Database from "better-sqlite3";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const migrations = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../migrations");

function openMirror() {
  const dir = mkdtempSync(path.join(tmpdir(), "hym-bench-"));
  const db = new Database(path.join(dir, "hymnarion.db"));
  for (const file of readdirSync(migrations)
    .filter((f) => f.endsWith(".sql"))
    .sort())
    db.exec(readFileSync(path.join(migrations, file), "utf8"));
  // The same connection settings as the host's SQL plugin.
  db.pragma("foreign_keys = ON");
  db.pragma("journal_mode = WAL");
  db.pragma("synchronous = NORMAL");
  return { db, close: () => (db.close(), rmSync(dir, { recursive: true, force: true })) };
}

function statements(db, rows) {
  const t = rows.time;
  const song = db.prepare(
    "INSERT OR REPLACE INTO songs (id, org_id, youtube_url, title, artist, thumbnail_url, duration_seconds, song_type, cloud_file_id, cloud_file_size, cloud_file_hash, source, original_format, backup_status, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
  );
  const group = db.prepare(
    "INSERT OR REPLACE INTO groups (id, org_id, name, color_index, updated_at) VALUES (?, ?, ?, ?, ?)",
  );
  const service = db.prepare(
    "INSERT OR REPLACE INTO playlists (id, org_id, name, scheduled_at, scheduled_end, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
  );
  const entry = db.prepare(
    "INSERT INTO playlist_songs (playlist_id, section_id, song_id, position, group_id, section_label) VALUES (?, ?, ?, ?, ?, ?)",
  );
  const org = db.prepare(
    "INSERT OR REPLACE INTO orgs (id, name, owner_id, city, timezone, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
  );
  const role = db.prepare("INSERT OR REPLACE INTO roles (id, org_id, name, updated_at) VALUES (?, ?, ?, ?)");
  const grant = db.prepare("INSERT OR REPLACE INTO role_permissions (role_id, permission) VALUES (?, ?)");
  return () => {
    for (const s of rows.songs)
      song.run(
        s.id,
        s.org_id,
        s.youtube_url,
        s.title,
        s.artist,
        s.thumbnail_url,
        s.duration_seconds,
        s.song_type,
        null,
        null,
        null,
        s.source,
        null,
        s.backup_status,
        t,
        t,
      );
    for (const g of rows.groups) group.run(g.id, g.org_id, g.name, g.color_index, t);
    for (const p of rows.services) service.run(p.id, p.org_id, p.name, p.scheduled_at, p.scheduled_end, t, t);
    for (const e of rows.entries)
      entry.run(e.playlist_id, e.section_id, e.song_id, e.position, e.group_id, e.section_label);
    org.run(rows.org.id, rows.org.name, rows.org.owner_id, rows.org.city, rows.org.timezone, t);
    for (const r of rows.roles) role.run(r.id, r.org_id, r.name, t);
    for (const g of rows.grants) grant.run(g.role_id, g.permission);
  };
}

/** Milliseconds of the direct writes: statement by statement, and in one transaction. */
export function timeDirectWrites(rows) {
  const figures = {};
  for (const [label, wrap] of [
    ["one statement at a time", (f) => f],
    ["one transaction", (f, db) => db.transaction(f)],
  ]) {
    const { db, close } = openMirror();
    const write = wrap(statements(db, rows), db);
    const start = performance.now();
    write();
    figures[label] = performance.now() - start;
    close();
  }
  return figures;
}
