// Database access. Client requests run in one transaction under the caller's
// role with the caller's JWT claims, so the row-level security of the schema decides.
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

export function createPool(config: Config): Db {
  const pool = new pg.Pool({ ...config.pg, max: 20, application_name: 'hymnarion-gateway' });
  pool.on('error', (err) => console.error('[gateway] idle database connection failed:', err.message));
  return pool;
}

/** Runs `work` in one transaction as the gateway's own (privileged) user. */
export async function inTransaction<T>(db: Db, work: (tx: Tx) => Promise<T>): Promise<T> {
  const tx = await db.connect();
  try {
    await tx.query('BEGIN');
    const result = await work(tx);
    await tx.query('COMMIT');
    return result;
  } catch (err) {
    await tx.query('ROLLBACK').catch(() => undefined);
    throw err;
  } finally {
    tx.release();
  }
}

/** Switches the open transaction to the request's role and claims. */
export async function assumeClaims(tx: Tx, claims: Claims): Promise<void> {
  const role = isRequestRole(claims.role) ? claims.role : 'anon';
  // The role is one of three fixed names, so quoting it here is safe.
  await tx.query(`SET LOCAL ROLE "${role}"`);
  await tx.query(
    `SELECT set_config('request.jwt.claims', $1, true),
            set_config('request.jwt.claim.sub', $2, true),
            set_config('request.jwt.claim.role', $3, true)`,
    [JSON.stringify(claims), typeof claims.sub === 'string' ? claims.sub : '', role],
  );
}

/** Runs `work` in one transaction under the caller's role and claims. */
export function asCaller<T>(db: Db, claims: Claims, work: (tx: Tx) => Promise<T>): Promise<T> {
  return inTransaction(db, async (tx) => {
    await assumeClaims(tx, claims);
    return work(tx);
  });
}
