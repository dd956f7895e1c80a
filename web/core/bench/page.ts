// Loaded into the running program's page by the benchmark: the real pass over the host's plugins.
import { getDatabase } from "../database";
import { supabase } from "../supabase";
import { syncOrganization } from "../sync";

declare global {
  interface Window {
    __hymBench?: unknown;
  }
}

async function timedPass(orgId: string): Promise<number> {
  const start = performance.now();
  await syncOrganization(orgId);
  return performance.now() - start;
}

window.__hymBench = {
  async run(email: string, password: string, orgId: string) {
    const { error } = await supabase.auth.signInWithPassword({ email, password });
    if (error) throw new Error(`sign-in: ${error.message}`);
    const first = await timedPass(orgId);
    const again = await timedPass(orgId);
    const db = await getDatabase();
    const [counts] = await db.select<Record<string, number>[]>(
      `SELECT (SELECT COUNT(*) FROM songs) AS songs, (SELECT COUNT(*) FROM groups) AS groups,
              (SELECT COUNT(*) FROM playlists) AS services, (SELECT COUNT(*) FROM playlist_songs) AS entries,
              (SELECT COUNT(*) FROM role_permissions) AS grants`,
    );
    return { first, again, counts };
  },
};
