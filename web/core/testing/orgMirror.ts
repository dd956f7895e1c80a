// A page test's starting point: a fresh fake host and local mirror, with one organisation
// chosen on this computer, and its services written straight into the mirror.
import { installFakeHost, type FakeHost } from "../../test/fake-host";
import type { Database } from "../../platform";
import { getDatabase, resetDatabaseForTests } from "../database";

export const TEST_ORG = "o1";

export async function openOrgMirror(orgId = TEST_ORG): Promise<{ host: FakeHost; db: Database }> {
  const host = installFakeHost();
  resetDatabaseForTests();
  localStorage.clear();
  localStorage.setItem("hymnarion_org_id", orgId);
  const db = await getDatabase();
  await db.execute("INSERT INTO orgs (id, name, owner_id, updated_at) VALUES (?, 'Igreja', 'me', '2026-01-01')", [
    orgId,
  ]);
  return { host, db };
}

export async function insertService(
  db: Database,
  orgId: string,
  id: string,
  name: string,
  start: string,
  end: string,
): Promise<void> {
  await db.execute(
    "INSERT INTO playlists (id, org_id, name, scheduled_at, scheduled_end, created_at, updated_at) VALUES (?, ?, ?, ?, ?, '2026-01-01', '2026-01-01')",
    [id, orgId, name, start, end],
  );
}
