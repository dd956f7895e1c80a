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

/** One transaction on one connection; `setup` statements travel with BEGIN, saving round trips. */
async function transaction<T>(db: Db, setup: (tx: Tx) => string, work: (tx: Tx) => Promise<T>): Promise<T> {
  const tx = await db.connect();
  try {
    await tx.query(`BEGIN;${setup(tx)}`);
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

/** Runs `work` in one transaction as the gateway's own (privileged) user. */
export function inTransaction<T>(db: Db, work: (tx: Tx) => Promise<T>): Promise<T> {
  return transaction(db, () => '', work);
}

/** Statements that switch a transaction to the request's role and claims. */
function claimsSetup(tx: Tx, claims: Claims): string {
  const role = isRequestRole(claims.role) ? claims.role : 'anon';
  const sub = typeof claims.sub === 'string' ? claims.sub : '';
  // The role is one of three fixed names; the other values are escaped literals.
  return `SET LOCAL ROLE "${role}";` +
    `SELECT set_config('request.jwt.claims', ${tx.escapeLiteral(JSON.stringify(claims))}, true),` +
    ` set_config('request.jwt.claim.sub', ${tx.escapeLiteral(sub)}, true),` +
    ` set_config('request.jwt.claim.role', '${role}', true);`;
}

/** Runs `work` in one transaction under the caller's role and claims, so row-level security decides. */
export function asCaller<T>(db: Db, claims: Claims, work: (tx: Tx) => Promise<T>): Promise<T> {
  return transaction(db, (tx) => claimsSetup(tx, claims), work);
}
