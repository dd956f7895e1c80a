// Database access. Client requests run in one transaction under the caller's
// role with the caller's JWT claims, so the row-level security of the schema decides.
import { connect } from "node:net";
import pg from "pg";
import type { Claims } from "./jwt.js";
import type { Config } from "./config.js";
import { CallerLimit } from "./caller-limit.js";

// Keep bigint and numeric as JavaScript numbers in rows the gateway reads itself.
pg.types.setTypeParser(20, (v) => Number(v));

export type Db = pg.Pool;
export type Tx = pg.PoolClient;

export const REQUEST_ROLES = ["anon", "authenticated", "service_role"] as const;
export type RequestRole = (typeof REQUEST_ROLES)[number];

export function isRequestRole(role: unknown): role is RequestRole {
  return typeof role === "string" && (REQUEST_ROLES as readonly string[]).includes(role);
}

/** Statement time-outs of the client roles, per pool (the service role has none). */
const clientTimeouts = new WeakMap<Db, Config["statementTimeoutMs"]>();
/** Client statements in flight per caller, per pool. */
const callerLimits = new WeakMap<Db, CallerLimit>();

export function createPool(config: Config): Db {
  const pool = new pg.Pool({ ...config.pg, max: 20, application_name: "hymnarion-gateway" });
  pool.on("error", (err) => console.error("[gateway] idle database connection failed:", err.message));
  clientTimeouts.set(pool, config.statementTimeoutMs);
  callerLimits.set(pool, new CallerLimit(config.callerStatements.inFlight, config.callerStatements.waiting));
  return pool;
}

/**
 * Runs `work` when the caller has a statement slot free. Every anonymous caller is one
 * caller, as anyone holding the public key is; a signed-in user is one across sessions.
 */
function asCallerTurn<T>(db: Db, claims: Claims, work: () => Promise<T>, signal?: AbortSignal): Promise<T> {
  const limit = callerLimits.get(db);
  if (!limit) return work();
  const key = `${String(claims.role)}:${typeof claims.sub === "string" ? claims.sub : ""}`;
  return limit.run(key, work, signal);
}

/**
 * Asks the server to cancel what `tx` is running, over a connection of its own
 * (the protocol's cancel request), so it works even when every pooled connection is busy.
 */
function cancelRunning(db: Db, tx: Tx): void {
  const { processID, secretKey } = tx as unknown as { processID: number | null; secretKey: number | null };
  if (processID === null || secretKey === null) return;
  const { host, port } = db.options;
  const socket =
    typeof host === "string" && host.startsWith("/")
      ? connect(`${host}/.s.PGSQL.${port ?? 5432}`)
      : connect(Number(port ?? 5432), String(host ?? "localhost"));
  const request = Buffer.alloc(16);
  request.writeInt32BE(16, 0);
  request.writeInt32BE(80877102, 4); // the cancel request code
  request.writeInt32BE(processID, 8);
  request.writeInt32BE(secretKey, 12);
  socket.on("error", (err) => console.error("[gateway] cancel request failed:", err.message));
  socket.end(request);
}

/** A statement whose values are all text, as the caller's settings are. */
interface TextStatement {
  text: string;
  values: string[];
}

/** The protocol callbacks pg's client makes on the query it runs; pg.Query has them but does not declare them. */
interface QueryCallbacks {
  submit(connection: pg.Connection): Error | null | void;
  handleRowDescription(msg: unknown): void;
  handleDataRow(msg: unknown): void;
  handleCommandComplete(msg: unknown, connection: pg.Connection): void;
  handleReadyForQuery(connection: pg.Connection): void;
  handleError(err: unknown, connection: pg.Connection): void;
  handleEmptyQuery(connection: pg.Connection): void;
  handlePortalSuspended(connection: pg.Connection): void;
  handleCopyInResponse(connection: pg.Connection): void;
  handleCopyData(msg: unknown, connection: pg.Connection): void;
}

/**
 * Sends `before` in the same batch as `query`: the server runs them in order, so
 * their round trips are not waited for one by one. Their own results are skipped;
 * an error in one of them fails `query`, as the server then skips the rest of the batch.
 */
class AfterStatements implements QueryCallbacks {
  private pending: number;
  private readonly query: QueryCallbacks;

  constructor(
    private readonly before: TextStatement[],
    query: pg.Query,
  ) {
    this.query = query as unknown as QueryCallbacks;
    this.pending = before.length;
  }

  submit(connection: pg.Connection): Error | null | void {
    connection.stream.cork();
    try {
      for (const statement of this.before) {
        connection.parse({ text: statement.text, name: "", types: [] }, true);
        connection.bind({ statement: "", portal: "", values: statement.values }, true);
        connection.execute({ portal: "" }, true);
      }
      return this.query.submit(connection);
    } finally {
      connection.stream.uncork();
    }
  }

  handleDataRow(msg: unknown): void {
    if (this.pending === 0) this.query.handleDataRow(msg);
  }

  handleCommandComplete(msg: unknown, connection: pg.Connection): void {
    if (this.pending > 0) this.pending--;
    else this.query.handleCommandComplete(msg, connection);
  }

  handleRowDescription(msg: unknown): void {
    this.query.handleRowDescription(msg);
  }
  handleReadyForQuery(connection: pg.Connection): void {
    this.query.handleReadyForQuery(connection);
  }
  handleError(err: unknown, connection: pg.Connection): void {
    this.query.handleError(err, connection);
  }
  handleEmptyQuery(connection: pg.Connection): void {
    this.query.handleEmptyQuery(connection);
  }
  handlePortalSuspended(connection: pg.Connection): void {
    this.query.handlePortalSuspended(connection);
  }
  handleCopyInResponse(connection: pg.Connection): void {
    this.query.handleCopyInResponse(connection);
  }
  handleCopyData(msg: unknown, connection: pg.Connection): void {
    this.query.handleCopyData(msg, connection);
  }
}

/** Puts a query on a connection; its events ('row', 'end', 'error') tell the rest. */
export type Send = (query: pg.Query) => void;

/** `sql` in pg's extended form, so that it can travel in one batch with statements before it. */
export function extendedQuery(sql: { text: string; values?: unknown[] }, rowMode?: "array"): pg.Query {
  return new pg.Query({ ...sql, rowMode, queryMode: "extended" } as pg.QueryConfig);
}

function settled(query: pg.Query): Promise<void> {
  return new Promise((resolve, reject) => {
    query.on("end", () => resolve());
    query.on("error", reject);
  });
}

/**
 * Runs `work` on one pooled connection. When `signal` aborts (the client went away,
 * or the answer grew too large) the running statement is cancelled.
 */
async function onConnection<T>(db: Db, work: (tx: Tx) => Promise<T>, signal?: AbortSignal): Promise<T> {
  if (signal?.aborted) throw new Error("the client went away");
  const tx = await db.connect();
  let cancelled = false;
  const cancel = () => {
    cancelled = true;
    cancelRunning(db, tx);
  };
  signal?.addEventListener("abort", cancel, { once: true });
  try {
    return await work(tx);
  } finally {
    signal?.removeEventListener("abort", cancel);
    // The cancel request travels on its own: a connection it was sent for is closed rather than
    // reused, so it cannot stop another request's statement.
    tx.release(cancelled);
  }
}

const BEGIN: TextStatement = { text: "BEGIN", values: [] };

/** One transaction; the caller's `settings`, when given, travel with BEGIN, saving a round trip. */
function transaction<T>(
  db: Db,
  settings: TextStatement | undefined,
  work: (tx: Tx) => Promise<T>,
  signal?: AbortSignal,
): Promise<T> {
  return onConnection(
    db,
    async (tx) => {
      try {
        if (settings) {
          const set = extendedQuery(settings);
          const done = settled(set);
          tx.query(new AfterStatements([BEGIN], set));
          await done;
        } else {
          await tx.query("BEGIN");
        }
        const result = await work(tx);
        await tx.query("COMMIT");
        return result;
      } catch (err) {
        await tx.query("ROLLBACK").catch(() => undefined);
        throw err;
      }
    },
    signal,
  );
}

/** Runs `work` in one transaction as the gateway's own (privileged) user. */
export function inTransaction<T>(db: Db, work: (tx: Tx) => Promise<T>): Promise<T> {
  return transaction(db, undefined, work);
}

/**
 * The statement that switches the rest of a transaction to the request's role, claims
 * and time-out. Every value is a bound parameter; the role is one of three fixed names.
 */
function callerSettings(db: Db, claims: Claims): TextStatement {
  const role = isRequestRole(claims.role) ? claims.role : "anon";
  const sub = typeof claims.sub === "string" ? claims.sub : "";
  const timeouts = clientTimeouts.get(db);
  const timeout = role === "service_role" || !timeouts ? 0 : Math.max(0, Math.floor(timeouts[role]));
  return {
    text:
      "SELECT set_config('role', $1, true), set_config('statement_timeout', $2, true)," +
      " set_config('request.jwt.claims', $3, true), set_config('request.jwt.claim.sub', $4, true)," +
      " set_config('request.jwt.claim.role', $1, true)",
    values: [role, String(timeout), JSON.stringify(claims), sub],
  };
}

/** Runs `work` in one transaction under the caller's role and claims, so row-level security decides. */
export function asCaller<T>(db: Db, claims: Claims, work: (tx: Tx) => Promise<T>, signal?: AbortSignal): Promise<T> {
  return asCallerTurn(db, claims, () => asCallerUnqueued(db, claims, work, signal), signal);
}

/**
 * `asCaller` outside the caller's queue, for the gateway's own checks on a caller's behalf
 * (the realtime feed's), which a caller's own burst of requests must not hold up for everyone.
 */
export function asCallerUnqueued<T>(
  db: Db,
  claims: Claims,
  work: (tx: Tx) => Promise<T>,
  signal?: AbortSignal,
): Promise<T> {
  return transaction(db, callerSettings(db, claims), work, signal);
}

/**
 * Runs one read under the caller's role and claims in a single round trip: `send` puts the
 * caller's settings in the same batch as its query, and the batch is a transaction of its
 * own, which the server ends after the query, so no BEGIN or COMMIT is waited for.
 */
export function readAsCaller<T>(
  db: Db,
  claims: Claims,
  work: (send: Send) => Promise<T>,
  signal?: AbortSignal,
): Promise<T> {
  return asCallerTurn(
    db,
    claims,
    () =>
      onConnection(
        db,
        (tx) => work((query) => void tx.query(new AfterStatements([callerSettings(db, claims)], query))),
        signal,
      ),
    signal,
  );
}
