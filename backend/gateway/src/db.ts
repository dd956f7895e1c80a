// Database access. Client requests run in one transaction under the caller's
// role with the caller's JWT claims, so the row-level security of the schema decides.
import { connect } from 'node:net';
import pg from 'pg';
import type { Claims } from './jwt.js';
import type { Config } from './config.js';

// Keep bigint and numeric as JavaScript numbers in rows the gateway reads itself.
pg.types.setTypeParser(20, (v) => Number(v));

export type Db = pg.Pool;
export type Tx = pg.PoolClient;

export const REQUEST_ROLES = ['anon', 'authenticated', 'service_role'] as const;
export type RequestRole = (typeof REQUEST_ROLES)[number];

export function isRequestRole(role: unknown): role is RequestRole {
  return typeof role === 'string' && (REQUEST_ROLES as readonly string[]).includes(role);
}

/** Statement time-outs of the client roles, per pool (the service role has none). */
const clientTimeouts = new WeakMap<Db, Config['statementTimeoutMs']>();

export function createPool(config: Config): Db {
  const pool = new pg.Pool({ ...config.pg, max: 20, application_name: 'hymnarion-gateway' });
  pool.on('error', (err) => console.error('[gateway] idle database connection failed:', err.message));
  clientTimeouts.set(pool, config.statementTimeoutMs);
  return pool;
}

/**
 * Asks the server to cancel what `tx` is running, over a connection of its own
 * (the protocol's cancel request), so it works even when every pooled connection is busy.
 */
function cancelRunning(db: Db, tx: Tx): void {
  const { processID, secretKey } = tx as unknown as { processID: number | null; secretKey: number | null };
  if (processID === null || secretKey === null) return;
  const { host, port } = db.options;
  const socket = typeof host === 'string' && host.startsWith('/')
    ? connect(`${host}/.s.PGSQL.${port ?? 5432}`)
    : connect(Number(port ?? 5432), String(host ?? 'localhost'));
  const request = Buffer.alloc(16);
  request.writeInt32BE(16, 0);
  request.writeInt32BE(80877102, 4); // the cancel request code
  request.writeInt32BE(processID, 8);
  request.writeInt32BE(secretKey, 12);
  socket.on('error', (err) => console.error('[gateway] cancel request failed:', err.message));
  socket.end(request);
}

/**
 * One transaction on one connection; `setup` statements travel with BEGIN, saving round trips.
 * When `signal` aborts (the client went away) the running statement is cancelled.
 */
async function transaction<T>(db: Db, setup: (tx: Tx) => string, work: (tx: Tx) => Promise<T>, signal?: AbortSignal): Promise<T> {
  if (signal?.aborted) throw new Error('the client went away');
  const tx = await db.connect();
  let cancelled = false;
  const cancel = () => {
    cancelled = true;
    cancelRunning(db, tx);
  };
  signal?.addEventListener('abort', cancel, { once: true });
  try {
    await tx.query(`BEGIN;${setup(tx)}`);
    const result = await work(tx);
    await tx.query('COMMIT');
    return result;
  } catch (err) {
    await tx.query('ROLLBACK').catch(() => undefined);
    throw err;
  } finally {
    signal?.removeEventListener('abort', cancel);
    // The cancel request travels on its own: a connection it was sent for is closed rather than
    // reused, so it cannot stop another request's statement.
    tx.release(cancelled);
  }
}

/** Runs `work` in one transaction as the gateway's own (privileged) user. */
export function inTransaction<T>(db: Db, work: (tx: Tx) => Promise<T>): Promise<T> {
  return transaction(db, () => '', work);
}

/** Statements that switch a transaction to the request's role and claims. */
function claimsSetup(db: Db, tx: Tx, claims: Claims): string {
  const role = isRequestRole(claims.role) ? claims.role : 'anon';
  const sub = typeof claims.sub === 'string' ? claims.sub : '';
  const timeouts = clientTimeouts.get(db);
  const timeout = role === 'service_role' || !timeouts ? 0 : Math.max(0, Math.floor(timeouts[role]));
  // The role is one of three fixed names, the time-out a number; the other values are escaped literals.
  return `SET LOCAL ROLE "${role}";` +
    (timeout > 0 ? `SET LOCAL statement_timeout = ${timeout};` : '') +
    `SELECT set_config('request.jwt.claims', ${tx.escapeLiteral(JSON.stringify(claims))}, true),` +
    ` set_config('request.jwt.claim.sub', ${tx.escapeLiteral(sub)}, true),` +
    ` set_config('request.jwt.claim.role', '${role}', true);`;
}

/** Runs `work` in one transaction under the caller's role and claims, so row-level security decides. */
export function asCaller<T>(db: Db, claims: Claims, work: (tx: Tx) => Promise<T>, signal?: AbortSignal): Promise<T> {
  return transaction(db, (tx) => claimsSetup(db, tx, claims), work, signal);
}
