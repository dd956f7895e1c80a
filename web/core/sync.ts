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
 * Every row of a paged read. With one key column the pages follow the key (each page starts at the
 * last key seen), so rows deleted meanwhile cannot shift a row out of sight; with a composite key
 * they follow the offset, and a row met twice is kept once.
 */
async function readAllPages(make: () => Query, key: readonly string[]): Promise<Row[]> {
  const all: Row[] = [];
  const seen = new Set<string>();
  const keyOf = (row: Row) => key.map((column) => String(row[column])).join("\u0000");
  let largestPage = 0;
  let cursor: unknown = undefined;
  for (;;) {
    let query = make();
    if (key.length === 1 && cursor !== undefined) query = query.gte(key[0], cursor);
    for (const column of key) query = query.order(column, { ascending: true });
    const offset = key.length === 1 ? 0 : all.length;
    const page = ((await answerOf(query.range(offset, offset + PAGE_SIZE - 1))) ?? []) as Row[];
    let fresh = 0;
    for (const row of page) {
      const id = keyOf(row);
      if (seen.has(id)) continue;
      seen.add(id);
      all.push(row);
      fresh += 1;
    }
    // The end: nothing new, or a page shorter than one the backend already answered in full.
    if (fresh === 0 || page.length < largestPage) return all;
    largestPage = Math.max(largestPage, page.length);
    cursor = page[page.length - 1]?.[key[0]];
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

type Statement = [sql: string, values: unknown[]];

// Bound values per statement: far below every SQLite build's limit, and few enough statements
// that a large organisation is written in a few dozen.
const MAX_VALUES_PER_STATEMENT = 8_000;

type Verb = "INSERT" | "INSERT OR REPLACE" | "UPSERT";

/** Inserts of the rows, several per statement, in the rows' order. */
function insertRows(verb: Verb, table: string, columns: readonly string[], found: Row[]): Statement[] {
  const perStatement = Math.max(1, Math.floor(MAX_VALUES_PER_STATEMENT / columns.length));
  const tuple = `(${columns.map(() => "?").join(", ")})`;
  // An existing row is updated in place: every column of it is written, as a replacement would.
  const onConflict =
    verb === "UPSERT"
      ? ` ON CONFLICT (id) DO UPDATE SET ${columns
          .filter((c) => c !== "id")
          .map((c) => `${c} = excluded.${c}`)
          .join(", ")}`
      : "";
  const statements: Statement[] = [];
  for (let start = 0; start < found.length; start += perStatement) {
    const chunk = found.slice(start, start + perStatement);
    statements.push([
      `${verb === "UPSERT" ? "INSERT" : verb} INTO ${table} (${list(columns)}) VALUES ${chunk.map(() => tuple).join(", ")}${onConflict}`,
      chunk.flatMap((row) => columns.map((column) => row[column] ?? null)),
    ]);
  }
  return statements;
}

function replaceRows(name: MirroredTableName, found: Row[]): Statement[] {
  return insertRows("INSERT OR REPLACE", MIRRORED_TABLES[name].local.table, localColumns(name), found);
}

/**
 * Songs, ministries and services are updated in place rather than replaced: a replacement would
 * first delete the row, and its cascade would search the links and entries (not indexed by song
 * or ministry) once per row. The pass rewrites the organisation's links and entries whole right
 * after, so the mirror ends exactly as with a replacement.
 */
function upsertParents(name: "songs" | "groups" | "playlists", found: Row[]): Statement[] {
  return insertRows("UPSERT", MIRRORED_TABLES[name].local.table, localColumns(name), found);
}

/** Deletes the organisation's rows of an incrementally pulled table that the backend no longer holds. */
function pruneMissing(table: IdTable, orgId: string, d: PassData): Statement[] {
  const keep = JSON.stringify([...new Set([...d.ids[table], ...d.rows[table].map((row) => String(row.id))])]);
  const gone = `org_id = ? AND id NOT IN (SELECT value FROM json_each(?))`;
  // Grants hang on their role without a cascade: they go with it.
  const grants: Statement[] =
    table === "roles"
      ? [[`DELETE FROM role_permissions WHERE role_id IN (SELECT id FROM roles WHERE ${gone})`, [orgId, keep]]]
      : [];
  return [...grants, [`DELETE FROM ${table} WHERE ${gone}`, [orgId, keep]]];
}

/** The pass's writes, in order: parents before their links and entries, which are then rewritten whole. */
function writePlan(orgId: string, d: PassData): Statement[] {
  const { rows: r } = d;
  const roleIds = JSON.stringify(d.ids.roles);
  return [
    // Deleted parents first; their links and entries leave with them by cascade.
    ...pruneMissing("songs", orgId, d),
    ...pruneMissing("groups", orgId, d),
    ...pruneMissing("playlists", orgId, d),
    ...pruneMissing("roles", orgId, d),

    ...upsertParents(
      "songs",
      r.songs.map((song) => ({
        ...song,
        song_type: song.song_type ?? "normal",
        source: song.source ?? "youtube",
        backup_status: song.backup_status ?? "pending",
      })),
    ),
    ...upsertParents(
      "groups",
      r.groups.map((group) => ({ ...group, color_index: group.color_index ?? 0 })),
    ),
    ...upsertParents("playlists", r.playlists),

    // Links and entries come whole, so one removed on the backend goes here too.
    ["DELETE FROM song_groups WHERE song_id IN (SELECT id FROM songs WHERE org_id = ?)", [orgId]],
    ...replaceRows("song_groups", r.song_groups),
    ["DELETE FROM playlist_songs WHERE playlist_id IN (SELECT id FROM playlists WHERE org_id = ?)", [orgId]],
    ...insertRows("INSERT", "playlist_songs", localColumns("playlist_songs"), r.playlist_songs),

    ...replaceRows("organization", r.organization),

    ["DELETE FROM organization_members WHERE org_id = ?", [orgId]],
    ...replaceRows("organization_members", r.organization_members),

    ...replaceRows("roles", r.roles),
    ...(d.ids.roles.length > 0
      ? [["DELETE FROM role_permissions WHERE role_id IN (SELECT value FROM json_each(?))", [roleIds]] as Statement]
      : []),
    ...replaceRows("role_permissions", r.role_permissions),

    ["DELETE FROM user_role_assignments WHERE org_id = ?", [orgId]],
    ...replaceRows("user_role_assignments", r.user_role_assignments),

    ["DELETE FROM org_invite_codes WHERE org_id = ?", [orgId]],
    ...replaceRows(
      "org_invite_codes",
      r.org_invite_codes.map((invite) => ({ ...invite, is_active: invite.is_active === true ? 1 : 0 })),
    ),

    ...(r.cloud_storage_accounts.length > 0
      ? replaceRows("cloud_storage_accounts", r.cloud_storage_accounts)
      : [["DELETE FROM cloud_storage_accounts WHERE org_id = ?", [orgId]] as Statement]),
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

/**
 * Sends every statement at once, in order, inside one transaction. The host runs a connection's
 * statements in the order they arrive, and nothing else of the page can be sent between the first
 * and the last of them (no await stands between), so no other writer lands inside the transaction.
 * A failing statement fails alone, as it would by itself; the others still run and commit, and
 * every outcome is awaited. The closing ROLLBACK only matters when COMMIT itself failed and left
 * the transaction open; otherwise it is refused, and that refusal is expected.
 */
async function writeAll(db: Database, statements: Statement[]): Promise<void> {
  const send = (sql: string, values: unknown[] = []): Promise<unknown> => {
    try {
      return db.execute(sql, values);
    } catch (error) {
      return Promise.reject(error);
    }
  };
  const sent = [["BEGIN", []] as Statement, ...statements, ["COMMIT", []] as Statement];
  const outcomes = sent.map(([sql, values]) => send(sql, values));
  const closing = send("ROLLBACK").catch(() => {});
  const settled = await Promise.allSettled(outcomes);
  await closing;
  const failures = settled.flatMap((result, i) =>
    result.status === "rejected" ? [{ sql: sent[i][0], message: messageOf(result.reason) }] : [],
  );
  if (failures.length > 0) throw new PassWriteError(failures);
}

async function runPass(orgId: string): Promise<void> {
  const db = await getDatabase();
  const passTime = await serverTime();
  const since = sinceFor(await getLastSync(orgId), passTime);
  const data = await fetchPass(orgId, since);
  try {
    await writeAll(db, writePlan(orgId, data));
  } finally {
    // Also after a failed write: the rows written so far are in the mirror.
    bumpMirrorRevision();
  }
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
