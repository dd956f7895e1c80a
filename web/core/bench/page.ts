// Loaded into the running program's page by the benchmark: the real pass over the host's plugins.
import { Database } from "../../platform/sql";
import { getDatabase } from "../database";
import { supabase } from "../supabase";
import { syncOrganization } from "../sync";

declare global {
  interface Window {
    __hymBench?: unknown;
  }
}

interface Span {
  first: number;
  last: number;
  calls: number;
}

/** Where a pass spends its time: the span of its local statements, timed around the SQL handle. */
function watchStatements(): { span: Span; stop: () => void } {
  const original = Database.prototype.execute;
  const span: Span = { first: Infinity, last: 0, calls: 0 };
  Database.prototype.execute = function (this: Database, query: string, values?: unknown[]) {
    // From the transaction's start: the handle's own set-up is no write of the pass.
    if (query === "BEGIN") span.first = Math.min(span.first, performance.now());
    if (span.first === Infinity) return original.call(this, query, values);
    span.calls += 1;
    const answer = original.call(this, query, values);
    const done = () => (span.last = Math.max(span.last, performance.now()));
    answer.then(done, done);
    return answer;
  };
  return { span, stop: () => (Database.prototype.execute = original) };
}

async function timedPass(orgId: string) {
  const watch = watchStatements();
  const start = performance.now();
  try {
    await syncOrganization(orgId);
  } finally {
    watch.stop();
  }
  const total = performance.now() - start;
  const writes = watch.span.last - watch.span.first;
  return {
    total,
    parts: {
      "reads (server time, selects)": Math.round(total - writes),
      "writes (statements, mark)": Math.round(writes),
      statements: watch.span.calls,
    },
  };
}

window.__hymBench = {
  async run(email: string, password: string, orgId: string) {
    const { error } = await supabase.auth.signInWithPassword({ email, password });
    if (error) throw new Error(`sign-in: ${error.message}`);
    // The program opens its mirror at start, before any pass.
    await getDatabase();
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
