// The REST service: tables, views and remote procedures of the exposed schema.
import type { IncomingMessage, ServerResponse } from 'node:http';
import pg from 'pg';
import type { CatalogCache } from '../catalog.js';
import { asCaller, type Db } from '../db.js';
import { HttpError, readJson, sendEmpty, sendJson } from '../http.js';
import type { Claims } from '../jwt.js';
import { toHttpError } from './errors.js';
import { parseError, parseQuery } from './query.js';
import { rpcStatement } from './rpc.js';
import { deleteStatement, insertStatement, selectRowsStatement, selectStatement, updateStatement, type Statement } from './sql.js';

const SINGLE_OBJECT = 'application/vnd.pgrst.object+json';
const STREAM_PIECE = 64 * 1024;
// Errors that may only mean the schema changed since the catalogue was read.
const UNKNOWN_NAME_CODES = ['PGRST205', 'PGRST202', 'PGRST200', '42703'];

interface Prefer { representation: boolean }

function parsePrefer(req: IncomingMessage): Prefer {
  const text = String(req.headers.prefer ?? '');
  return { representation: /\breturn=representation\b/.test(text) };
}

function singleObjectError(n: number): HttpError {
  return new HttpError(406, {
    code: 'PGRST116', message: 'JSON object requested, multiple (or no) rows returned',
    details: `The result contains ${n} rows`, hint: null,
  });
}

function asObject(value: unknown): Record<string, unknown> {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    throw new HttpError(400, { code: 'PGRST102', message: 'Empty or invalid json', details: 'expected a JSON object', hint: null });
  }
  return value as Record<string, unknown>;
}

function asRows(value: unknown): Record<string, unknown>[] {
  return Array.isArray(value) ? value.map(asObject) : [asObject(value)];
}

function decodeName(path: string): string {
  try {
    return decodeURIComponent(path.replace(/^\//, ''));
  } catch {
    throw parseError(`failed to parse the path (${path})`, 'malformed percent escape');
  }
}

export interface RestOptions {
  /** Rows a select answers at most when it asks for no range (limit) of its own; 0 for no cap. */
  maxRows: number;
}

export class RestService {
  constructor(private readonly db: Db, private readonly catalog: CatalogCache, private readonly options: RestOptions) {}

  async handle(req: IncomingMessage, res: ServerResponse, url: URL, path: string, claims: Claims, signal?: AbortSignal): Promise<void> {
    const authenticated = claims.role !== 'anon';
    try {
      if (path === '' || path === '/') {
        // The root answers probes; it lists nothing.
        return sendEmpty(res, 200, { 'Content-Type': 'application/json' });
      }
      const name = decodeName(path);
      if (name.startsWith('rpc/')) return await this.rpc(req, res, name.slice(4), claims, signal);
      await this.table(req, res, url, name, claims, signal);
    } catch (err) {
      const e = toHttpError(err, authenticated);
      // An answer already on its way cannot change its status: it is cut off, so it is not taken as whole.
      if (res.headersSent) return void res.destroy();
      sendJson(res, e.status, e.body);
    }
  }

  /** Builds the statement against the catalogue, reloading it once when a name is unknown. */
  private async build<T>(make: (catalog: Awaited<ReturnType<CatalogCache['get']>>) => T): Promise<T> {
    try {
      return make(await this.catalog.get());
    } catch (err) {
      if (!(err instanceof HttpError) || !UNKNOWN_NAME_CODES.includes(String(err.body.code))) throw err;
      return make(await this.catalog.refreshIfStale());
    }
  }

  private async table(req: IncomingMessage, res: ServerResponse, url: URL, table: string, claims: Claims, signal?: AbortSignal): Promise<void> {
    const q = parseQuery(url.searchParams);
    const single = String(req.headers.accept ?? '').includes(SINGLE_OBJECT);
    const prefer = parsePrefer(req);
    const method = req.method ?? 'GET';
    let statement: Statement;
    let status = 200;
    let wanted = true;
    if (method === 'GET' || method === 'HEAD') {
      // Like the hosted service, a select that names no range gets at most maxRows rows.
      if (q.limit === undefined && this.options.maxRows > 0) q.limit = this.options.maxRows;
      if (method === 'GET' && !single) {
        return this.streamRows(res, await this.build((c) => selectRowsStatement(c, table, q)), claims, signal);
      }
      statement = await this.build((c) => selectStatement(c, table, q));
    } else if (method === 'POST') {
      const rows = asRows(await readJson(req));
      wanted = prefer.representation;
      status = 201;
      statement = await this.build((c) => insertStatement(c, table, q, rows, wanted));
    } else if (method === 'PATCH') {
      const patch = asObject(await readJson(req));
      wanted = prefer.representation;
      statement = await this.build((c) => updateStatement(c, table, q, patch, wanted));
    } else if (method === 'DELETE') {
      wanted = prefer.representation;
      statement = await this.build((c) => deleteStatement(c, table, q, wanted));
    } else {
      throw new HttpError(405, { code: 'PGRST117', message: `Unsupported HTTP method: ${method}`, details: null, hint: null });
    }
    const { body, n } = await asCaller(this.db, claims, async (tx) => {
      const result = await tx.query(statement);
      const row = result.rows[0];
      const count = row?.n !== undefined ? Number(row.n) : (result.rowCount ?? 0);
      // A single object must come from exactly one row; otherwise nothing is kept.
      if (single && count !== 1) throw singleObjectError(count);
      return { body: row?.body as string | undefined, n: count };
    }, signal);
    const range = n > 0 ? `0-${n - 1}/*` : '*/*';
    if (!wanted) return sendEmpty(res, method === 'POST' ? 201 : 204, { 'Content-Range': range });
    const text = single ? JSON.stringify(JSON.parse(body ?? '[]')[0]) : (body ?? '[]');
    if (method === 'HEAD') return sendEmpty(res, status, { 'Content-Type': 'application/json', 'Content-Range': range });
    sendJson(res, status, text, { 'Content-Range': range });
  }

  /**
   * Sends a select's rows as they arrive: the database builds each row's JSON
   * text and it goes out untouched, so the answer leaves while the rest is still read.
   */
  private async streamRows(res: ServerResponse, statement: Statement, claims: Claims, signal?: AbortSignal): Promise<void> {
    let pending: string[] = [];
    let pendingLength = 0;
    const flush = () => {
      res.write(pending.join(''));
      pending = [];
      pendingLength = 0;
    };
    await asCaller(this.db, claims, (tx) => new Promise<void>((resolve, reject) => {
      let sent = 0;
      const config: pg.QueryArrayConfig = { ...statement, rowMode: 'array' };
      const query = tx.query(new pg.Query<[string, number]>(config));
      query.on('row', ([json, total]: [string, number]) => {
        if (sent === 0) {
          res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Range': `0-${total - 1}/*` });
          pending.push('[');
        } else {
          pending.push(',');
        }
        pending.push(json);
        pendingLength += json.length;
        sent++;
        // Rows go out in pieces of some size: one write per row would cost more than the rows.
        if (pendingLength >= STREAM_PIECE) flush();
      });
      query.on('error', reject);
      // A select changes nothing, so its answer may finish before the transaction does.
      query.on('end', () => {
        if (sent === 0) sendJson(res, 200, '[]', { 'Content-Range': '*/*' });
        else res.end(pending.join('') + ']');
        resolve();
      });
    }), signal);
  }

  private async rpc(req: IncomingMessage, res: ServerResponse, name: string, claims: Claims, signal?: AbortSignal): Promise<void> {
    if (req.method !== 'POST') {
      throw new HttpError(405, { code: 'PGRST101', message: 'Only POST is supported for remote procedures', details: null, hint: null });
    }
    const body = await readJson(req);
    const args = body === undefined ? {} : asObject(body);
    const statement = await this.build((c) => rpcStatement(c, name, args));
    const answer = await asCaller(this.db, claims, async (tx) => (await tx.query(statement)).rows[0]?.body as string | undefined, signal);
    if (statement.returnsVoid) return sendEmpty(res, 204);
    sendJson(res, 200, answer ?? 'null');
  }
}
