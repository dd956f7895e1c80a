// Pull synchronisation of one organisation's mirror. Songs, ministries, services and roles come
// by change since the mark; everything else is pulled whole. Every read is paged, rows gone from
// the backend are pruned by comparing ids, and passes of one organisation never overlap.
import type { Database } from "../platform";
import { getDatabase, getLastSync, setLastSync } from "./database";
import { bumpMirrorRevision } from "./mirrorRevision";
import { localColumns, MIRRORED_TABLES, type MirroredTable, type MirroredTableName } from "./mirrorTables";
import { supabase } from "./supabase";

export const EPOCH = "1970-01-01T00:00:00Z";

/** The mark is taken this much before the server time, so rows committed while a pass ran are fetched again. */
export const SYNC_MARK_MARGIN_MS = 60_000;

/** Rows asked for per request. The backend may answer fewer (it caps every answer); paging goes on until the end. */
export const PAGE_SIZE = 1000;

type Row = Record<string, unknown>;
type IdTable = "songs" | "groups" | "playlists" | "roles";

/** One read of a pass: the rows of a mirrored table, or the whole id list of an incrementally pulled one. */
export type PassQuery =
  { label: string; read: "rows"; table: MirroredTableName } | { label: string; read: "ids"; table: IdTable };

const rows = (table: MirroredTableName): PassQuery => ({ label: table, read: "rows", table });

/** The reads of one pass, in the order in which their answers are checked; a failure is named by its label. */
export const PASS_QUERIES: readonly PassQuery[] = [
  rows("songs"),
  rows("groups"),
  rows("playlists"),
  rows("song_groups"),
  rows("playlist_songs"),
  rows("organization"),
  rows("organization_members"),
  rows("roles"),
  rows("role_permissions"),
  rows("user_role_assignments"),
  rows("org_invite_codes"),
  { label: "roles (full)", read: "ids", table: "roles" },
  rows("cloud_storage_accounts"),
  // What the backend still holds, so rows deleted there leave the mirror too.
  { label: "songs (ids)", read: "ids", table: "songs" },
  { label: "groups (ids)", read: "ids", table: "groups" },
  { label: "playlists (ids)", read: "ids", table: "playlists" },
];

interface Answer {
  data: unknown;
  error: { message: string } | null;
}
// The backend client's query builder, as far as the pass uses it.
interface Query extends PromiseLike<Answer> {
  eq(column: string, value: unknown): Query;
  gt(column: string, value: unknown): Query;
  gte(column: string, value: unknown): Query;
  order(column: string, options?: { ascending?: boolean }): Query;
  range(from: number, to: number): Query;
  single(): Query;
  maybeSingle(): Query;
}

class ReadFailure extends Error {}

const list = (columns: readonly string[]) => columns.join(", ");

/** The organisation's rows of `table` with the given columns, narrowed by `since` when it pulls by change. */
function scopedQuery(table: MirroredTable, orgId: string, columns: string, since: string | null): Query {
  const scope = table.scope;
  const select = "parent" in scope ? `${columns}, ${scope.parent}!inner(${scope.column})` : columns;
  let query = supabase.from(table.source).select(select) as unknown as Query;
  query = "parent" in scope ? query.eq(`${scope.parent}.${scope.column}`, orgId) : query.eq(scope.column, orgId);
  return since === null ? query : query.gte("updated_at", since);
}

async function answerOf(query: Query): Promise<unknown> {
  const { data, error } = await query;
  if (error) throw new ReadFailure(error.message);
  return data;
}

/**
 * Every row of a paged read, ordered by its key and paged by the key (never by offset), so a row
 * deleted meanwhile cannot shift another out of sight. Past the last row read (the cursor), the
 * rows left are those sharing the cursor's first n key values with a greater next one, for n from
 * the whole key down to none; each such range is read until an answer shows it exhausted.
 */
async function readAllPages(make: () => Query, key: readonly string[]): Promise<Row[]> {
  const all: Row[] = [];
  const seen = new Set<string>();
  const keyOf = (row: Row) => key.map((column) => String(row[column])).join("\u0000");
  let largestPage = 0;
  let cursor: Row | null = null;
  let level = key.length - 1;
  for (;;) {
    let query = make();
    if (cursor) {
      for (const column of key.slice(0, level)) query = query.eq(column, cursor[column]);
      query = query.gt(key[level], cursor[key[level]]);
    }
    for (const column of key) query = query.order(column, { ascending: true });
    const page = ((await answerOf(query.range(0, PAGE_SIZE - 1))) ?? []) as Row[];
    let fresh = 0;
    for (const row of page) {
      const id = keyOf(row);
      if (seen.has(id)) continue;
      seen.add(id);
      all.push(row);
      fresh += 1;
    }
    // A range is exhausted by an empty page, or one shorter than a page the backend answered in full.
    const exhausted = fresh === 0 || page.length < largestPage;
    const started = cursor !== null;
    if (page.length > 0) cursor = page[page.length - 1];
    if (!exhausted) {
      largestPage = Math.max(largestPage, page.length);
      level = key.length - 1;
    } else if (!started || --level < 0) {
      return all;
    }
  }
}

interface PassData {
  rows: Record<MirroredTableName, Row[]>;
  ids: Record<IdTable, string[]>;
}

function runQuery(query: PassQuery, orgId: string, since: string): Promise<Row[] | string[]> {
  const table: MirroredTable = MIRRORED_TABLES[query.table];
  if (query.read === "ids") {
    return readAllPages(() => scopedQuery(table, orgId, "id", null), ["id"]).then((found) =>
      found.map((row) => String(row.id)),
    );
  }
  const columns = list(table.columns);
  const changedSince = table.pull === "incremental" ? since : null;
  if (table.pull === "single" || table.pull === "maybeSingle") {
    const base = scopedQuery(table, orgId, columns, changedSince);
    return answerOf(table.pull === "single" ? base.single() : base.maybeSingle()).then((row) =>
      row ? [row as Row] : [],
    );
  }
  return readAllPages(() => scopedQuery(table, orgId, columns, changedSince), table.key);
}

async function fetchPass(orgId: string, since: string): Promise<PassData> {
  // Pulling everything, the changed rows are all rows: their ids are the id lists.
  const queries = since === EPOCH ? PASS_QUERIES.filter((query) => query.read === "rows") : PASS_QUERIES;
  const settled = await Promise.allSettled(queries.map((query) => runQuery(query, orgId, since)));
  const data: PassData = { rows: {} as PassData["rows"], ids: {} as PassData["ids"] };
  queries.forEach((query, i) => {
    const result = settled[i];
    if (result.status === "rejected") {
      const reason = result.reason as unknown;
      const message = reason instanceof Error ? reason.message : String(reason);
      throw new Error(`sync ${query.label} failed: ${message}`);
    }
    if (query.read === "ids") data.ids[query.table] = result.value as string[];
    else data.rows[query.table] = result.value as Row[];
  });
  for (const table of ["songs", "groups", "playlists", "roles"] as const) {
    data.ids[table] ??= data.rows[table].map((row) => String(row.id));
  }
  return data;
}

async function serverTime(): Promise<number> {
  const { data, error } = await supabase.rpc("server_now");
  if (error) throw new Error(`sync server_now failed: ${error.message}`);
  const time = Date.parse(String(data));
  if (Number.isNaN(time)) throw new Error(`sync server_now failed: not a time: ${String(data)}`);
  return time;
}

function sinceFor(mark: string | null, passTime: number): string {
  if (!mark) return EPOCH;
  const markTime = Date.parse(mark);
  // A mark after the backend's clock (its clock or data went back) pulls everything again.
  return Number.isNaN(markTime) || markTime > passTime ? EPOCH : mark;
}

/** One write of a pass; a statement of several rows can be sent again one row at a time. */
interface Statement {
  sql: string;
  values: unknown[];
  /** The same write, one statement per row, for when this one is refused as a whole. */
  oneByOne?: () => Statement[];
}

// Bound values per statement: far below every SQLite build's limit, and few enough statements
// that a large organisation is written in a few dozen.
const MAX_VALUES_PER_STATEMENT = 8_000;

/** The local primary key of each mirrored table: what a written row replaces. */
const LOCAL_KEY: Record<MirroredTableName, readonly string[]> = {
  songs: ["id"],
  groups: ["id"],
  playlists: ["id"],
  song_groups: ["song_id", "group_id"],
  playlist_songs: ["playlist_id", "section_id", "song_id"],
  organization: ["id"],
  organization_members: ["user_id", "org_id"],
  roles: ["id"],
  role_permissions: ["role_id", "permission"],
  user_role_assignments: ["id"],
  org_invite_codes: ["id"],
  cloud_storage_accounts: ["org_id"],
};

/**
 * Writes of the rows, several per statement, in the rows' order. A row already in the mirror is
 * updated in place, and only when a column differs, so the rows a pass changes are the rows the
 * database counts. (A replacement would first delete the row, and its cascade would take the
 * song's or service's links and entries with it.) "OR REPLACE" still governs the other
 * constraints: an absent value of a column with a default is written as the default.
 */
function writeRows(name: MirroredTableName, found: Row[]): Statement[] {
  const columns = localColumns(name);
  const key = LOCAL_KEY[name];
  const rest = columns.filter((column) => !key.includes(column));
  const onConflict =
    rest.length === 0
      ? ` ON CONFLICT (${list(key)}) DO NOTHING`
      : ` ON CONFLICT (${list(key)}) DO UPDATE SET ${rest.map((c) => `${c} = excluded.${c}`).join(", ")}` +
        ` WHERE (${list(rest)}) IS NOT (${rest.map((c) => `excluded.${c}`).join(", ")})`;
  const tuple = `(${columns.map(() => "?").join(", ")})`;
  const statement = (chunk: Row[]): Statement => ({
    sql: `INSERT OR REPLACE INTO ${MIRRORED_TABLES[name].local.table} (${list(columns)}) VALUES ${chunk.map(() => tuple).join(", ")}${onConflict}`,
    values: chunk.flatMap((row) => columns.map((column) => row[column] ?? null)),
  });
  const perStatement = Math.max(1, Math.floor(MAX_VALUES_PER_STATEMENT / columns.length));
  const statements: Statement[] = [];
  for (let start = 0; start < found.length; start += perStatement) {
    const chunk = found.slice(start, start + perStatement);
    statements.push({ ...statement(chunk), oneByOne: () => chunk.map((row) => statement([row])) });
  }
  return statements;
}

/**
 * Deletes the rows of a table pulled whole that lie in `scope` (the organisation's) and are not
 * among those fetched, so a row removed on the backend goes and the others stay untouched.
 */
function deleteOthers(name: MirroredTableName, scope: string, scopeValues: unknown[], found: Row[]): Statement {
  const key = MIRRORED_TABLES[name].key;
  const kept = JSON.stringify(found.map((row) => key.map((column) => row[column] ?? null)));
  const picked = key.map((_, i) => `json_extract(value, '$[${i}]')`).join(", ");
  return {
    sql: `DELETE FROM ${MIRRORED_TABLES[name].local.table} WHERE ${scope} AND (${list(key)}) NOT IN (SELECT ${picked} FROM json_each(?))`,
    values: [...scopeValues, kept],
  };
}

/** Deletes the organisation's rows of an incrementally pulled table that the backend no longer holds. */
function pruneMissing(table: IdTable, orgId: string, d: PassData): Statement[] {
  const keep = JSON.stringify([...new Set([...d.ids[table], ...d.rows[table].map((row) => String(row.id))])]);
  const gone = `org_id = ? AND id NOT IN (SELECT value FROM json_each(?))`;
  // Grants hang on their role without a cascade: they go with it.
  const grants: Statement[] =
    table === "roles"
      ? [
          {
            sql: `DELETE FROM role_permissions WHERE role_id IN (SELECT id FROM roles WHERE ${gone})`,
            values: [orgId, keep],
          },
        ]
      : [];
  return [...grants, { sql: `DELETE FROM ${table} WHERE ${gone}`, values: [orgId, keep] }];
}

/** The pass's writes, in order: parents before their links and entries. */
function writePlan(orgId: string, d: PassData): Statement[] {
  const { rows: r } = d;
  const ofOrgSongs = "song_id IN (SELECT id FROM songs WHERE org_id = ?)";
  const ofOrgServices = "playlist_id IN (SELECT id FROM playlists WHERE org_id = ?)";
  return [
    // Deleted parents first; their links and entries leave with them by cascade.
    ...pruneMissing("songs", orgId, d),
    ...pruneMissing("groups", orgId, d),
    ...pruneMissing("playlists", orgId, d),
    ...pruneMissing("roles", orgId, d),

    ...writeRows(
      "songs",
      r.songs.map((song) => ({
        ...song,
        song_type: song.song_type ?? "normal",
        source: song.source ?? "youtube",
        backup_status: song.backup_status ?? "pending",
      })),
    ),
    ...writeRows(
      "groups",
      r.groups.map((group) => ({ ...group, color_index: group.color_index ?? 0 })),
    ),
    ...writeRows("playlists", r.playlists),

    // Links and entries come whole, so one removed on the backend goes here too.
    deleteOthers("song_groups", ofOrgSongs, [orgId], r.song_groups),
    ...writeRows("song_groups", r.song_groups),
    deleteOthers("playlist_songs", ofOrgServices, [orgId], r.playlist_songs),
    ...writeRows("playlist_songs", r.playlist_songs),

    ...writeRows("organization", r.organization),

    deleteOthers("organization_members", "org_id = ?", [orgId], r.organization_members),
    ...writeRows("organization_members", r.organization_members),

    ...writeRows("roles", r.roles),
    ...(d.ids.roles.length > 0
      ? [
          deleteOthers(
            "role_permissions",
            "role_id IN (SELECT value FROM json_each(?))",
            [JSON.stringify(d.ids.roles)],
            r.role_permissions,
          ),
        ]
      : []),
    ...writeRows("role_permissions", r.role_permissions),

    deleteOthers("user_role_assignments", "org_id = ?", [orgId], r.user_role_assignments),
    ...writeRows("user_role_assignments", r.user_role_assignments),

    deleteOthers("org_invite_codes", "org_id = ?", [orgId], r.org_invite_codes),
    ...writeRows(
      "org_invite_codes",
      r.org_invite_codes.map((invite) => ({ ...invite, is_active: invite.is_active === true ? 1 : 0 })),
    ),

    ...(r.cloud_storage_accounts.length > 0
      ? writeRows("cloud_storage_accounts", r.cloud_storage_accounts)
      : [{ sql: "DELETE FROM cloud_storage_accounts WHERE org_id = ?", values: [orgId] }]),
  ];
}

/** The statements of a pass that failed, in the order sent; the message is the first one's. */
export class PassWriteError extends Error {
  constructor(readonly failures: { sql: string; message: string }[]) {
    super(failures[0].message);
    this.name = "PassWriteError";
  }
}

const messageOf = (reason: unknown) => (reason instanceof Error ? reason.message : String(reason));

interface Written {
  /** Rows the statements inserted, updated or deleted. */
  changed: number;
  failures: { sql: string; message: string }[];
}

/** Sends the statements at once, in order (the host runs them in the order they arrive), and awaits every outcome. */
async function sendAll(db: Database, statements: Statement[]): Promise<Written & { refused: Statement[] }> {
  const settled = await Promise.allSettled(
    statements.map(({ sql, values }) => {
      try {
        return db.execute(sql, values);
      } catch (error) {
        return Promise.reject(error);
      }
    }),
  );
  const written: Written & { refused: Statement[] } = { changed: 0, failures: [], refused: [] };
  settled.forEach((result, i) => {
    if (result.status === "fulfilled") written.changed += result.value?.rowsAffected ?? 0;
    else if (statements[i].oneByOne) written.refused.push(statements[i]);
    else written.failures.push({ sql: statements[i].sql, message: messageOf(result.reason) });
  });
  return written;
}

/**
 * Writes the plan without a transaction: each statement's rows stay whatever fails after it, as
 * when every statement is sent alone. A statement of several rows that is refused (one of its rows
 * breaks a constraint) is sent again one row at a time, in the plan's order, so a refused row costs
 * only itself; the rows refused then are the pass's failures.
 */
async function writeAll(db: Database, statements: Statement[]): Promise<Written> {
  const first = await sendAll(db, statements);
  const again = await sendAll(
    db,
    first.refused.flatMap((statement) => statement.oneByOne!()),
  );
  return { changed: first.changed + again.changed, failures: [...first.failures, ...again.failures] };
}

async function runPass(orgId: string): Promise<void> {
  const db = await getDatabase();
  // The mark is read while the backend's clock is asked: neither waits on the other.
  const mark = getLastSync(orgId);
  mark.catch(() => {});
  const passTime = await serverTime();
  const since = sinceFor(await mark, passTime);
  const data = await fetchPass(orgId, since);
  const { changed, failures } = await writeAll(db, writePlan(orgId, data));
  // Screens read again only when the mirror changed, also when the pass then fails.
  if (changed > 0) bumpMirrorRevision();
  if (failures.length > 0) throw new PassWriteError(failures);
  await setLastSync(orgId, new Date(passTime - SYNC_MARK_MARGIN_MS).toISOString());
}

// Per organisation: the latest pass (running or waiting) and the one waiting behind a running pass.
const latest = new Map<string, Promise<void>>();
const waiting = new Map<string, Promise<void>>();

/**
 * One pass for the organisation. A call while a pass of the same organisation runs is answered by a
 * single pass started after it, shared by every caller that asked meanwhile.
 */
export function syncOrganization(orgId: string): Promise<void> {
  const queued = waiting.get(orgId);
  if (queued) return queued;
  const running = latest.get(orgId);
  let pass: Promise<void>;
  if (running) {
    pass = running
      .catch(() => {})
      .then(() => {
        waiting.delete(orgId);
        return runPass(orgId);
      });
    waiting.set(orgId, pass);
  } else {
    pass = runPass(orgId);
  }
  latest.set(orgId, pass);
  pass.then(forget, forget);
  function forget() {
    if (latest.get(orgId) === pass) latest.delete(orgId);
  }
  return pass;
}
