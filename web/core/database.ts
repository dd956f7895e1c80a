// The shared handle of the local mirror, opened once per page, and the synchronisation marks.
import { Database } from "../platform";

export const DATABASE_URL = "sqlite:hymnarion.db";

let pending: Promise<Database> | null = null;

/** The shared handle; the first call loads the database, every later call gets the same result (also a failure). */
export function getDatabase(): Promise<Database> {
  if (!pending) pending = openDatabase();
  return pending;
}

async function openDatabase(): Promise<Database> {
  const db = await Database.load(DATABASE_URL);
  await db.execute("PRAGMA foreign_keys = ON");
  return db;
}

/** Forgets the handle so that the next call loads again; for tests only. */
export function resetDatabaseForTests(): void {
  pending = null;
}

const markKey = (orgId: string) => `last_sync_${orgId}`;

export async function getLastSync(orgId: string): Promise<string | null> {
  const db = await getDatabase();
  const rows = await db.select<{ value: string }[]>("SELECT value FROM sync_metadata WHERE key = ?", [markKey(orgId)]);
  return rows[0]?.value ?? null;
}

export async function setLastSync(orgId: string, value: string): Promise<void> {
  const db = await getDatabase();
  await db.execute("INSERT OR REPLACE INTO sync_metadata (key, value) VALUES (?, ?)", [markKey(orgId), value]);
}
