// The REST service: tables, views and remote procedures of the exposed schema.
import type { IncomingMessage, ServerResponse } from "node:http";
import type { CatalogCache } from "../catalog.js";
import { asCaller, readAsCaller, type Db, type Send } from "../db.js";
import { HttpError, readJson, sendEmpty, sendJson } from "../http.js";
import type { Claims } from "../jwt.js";
import { toHttpError } from "./errors.js";
import { parseError, parseQuery } from "./query.js";
import { rpcStatement } from "./rpc.js";
import { readJsonRows, type JsonRows } from "./rows.js";
import {
  deleteStatement,
  insertStatement,
  selectStatement,
  updateStatement,
  type BuildLimits,
  type Statement,
} from "./sql.js";

const SINGLE_OBJECT = "application/vnd.pgrst.object+json";
// Errors that may only mean the schema changed since the catalogue was read.
const UNKNOWN_NAME_CODES = ["PGRST205", "PGRST202", "PGRST200", "42703"];

interface Prefer {
  representation: boolean;
}

/** How a statement's rows are asked for: a read or a write, as one object or an array, and the client's going away. */
interface RowsRequest {
  read: boolean;
  single: boolean;
  signal?: AbortSignal;
}

function parsePrefer(req: IncomingMessage): Prefer {
  const text = String(req.headers.prefer ?? "");
  return { representation: /\breturn=representation\b/.test(text) };
}

/** Content-Range of `count` rows from `start`; the total is not counted. */
function contentRange(start: number, count: number): string {
  return count > 0 ? `${start}-${start + count - 1}/*` : "*/*";
}

/** Sends the rows' JSON as the database wrote it: the array, or with `single` the one row's object. */
function sendRows(
  res: ServerResponse,
  status: number,
  rows: JsonRows,
  start: number,
  single: boolean,
  head: boolean,
): void {
  const body = single ? [Buffer.from(rows.only ?? "null", "utf8")] : rows.pieces;
  const length = single ? body[0].length : rows.bytes;
  res.writeHead(status, {
    "Content-Type": "application/json; charset=utf-8",
    "Content-Range": contentRange(start, rows.count),
    "Content-Length": String(length),
  });
  if (head) return void res.end();
  res.cork();
  for (const piece of body) res.write(piece);
  res.end();
  res.uncork();
}

function singleObjectError(n: number): HttpError {
  return new HttpError(406, {
    code: "PGRST116",
    message: "JSON object requested, multiple (or no) rows returned",
    details: `The result contains ${n} rows`,
    hint: null,
  });
}

function asObject(value: unknown): Record<string, unknown> {
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    throw new HttpError(400, {
      code: "PGRST102",
      message: "Empty or invalid json",
      details: "expected a JSON object",
      hint: null,
    });
  }
  return value as Record<string, unknown>;
}

function asRows(value: unknown): Record<string, unknown>[] {
  return Array.isArray(value) ? value.map(asObject) : [asObject(value)];
}

function decodeName(path: string): string {
  try {
    return decodeURIComponent(path.replace(/^\//, ""));
  } catch {
    throw parseError(`failed to parse the path (${path})`, "malformed percent escape");
  }
}

export interface RestOptions {
  /** Rows a select answers at most when it asks for no range (limit) of its own; 0 for no cap. */
  maxRows: number;
  /** Bytes of JSON one answer may hold. */
  maxAnswerBytes: number;
  /** Rows the to-many embeddings of one request may fan out to, together. */
  maxEmbeddedRows: number;
}

export class RestService {
  constructor(
    private readonly db: Db,
    private readonly catalog: CatalogCache,
    private readonly options: RestOptions,
  ) {}

  private get limits(): BuildLimits {
    return { embeddedRows: this.options.maxEmbeddedRows };
  }

  async handle(
    req: IncomingMessage,
    res: ServerResponse,
    url: URL,
    path: string,
    claims: Claims,
    signal?: AbortSignal,
  ): Promise<void> {
    const authenticated = claims.role !== "anon";
    try {
      if (path === "" || path === "/") {
        // The root answers probes; it lists nothing.
        return sendEmpty(res, 200, { "Content-Type": "application/json" });
      }
      const name = decodeName(path);
      if (name.startsWith("rpc/")) return await this.rpc(req, res, name.slice(4), claims, signal);
      await this.table(req, res, url, name, claims, signal);
    } catch (err) {
      const e = toHttpError(err, authenticated);
      // A select's answer is complete before its transaction ends, so a failure after it changes nothing;
      // an answer cut short otherwise is cut off, so it is not taken as whole.
      if (res.headersSent) return void (res.writableEnded || res.destroy());
      sendJson(res, e.status, e.body);
    }
  }

  /** Builds the statement against the catalogue, reloading it once when a name is unknown. */
  private async build<T>(make: (catalog: Awaited<ReturnType<CatalogCache["get"]>>) => T): Promise<T> {
    try {
      return make(await this.catalog.get());
    } catch (err) {
      if (!(err instanceof HttpError) || !UNKNOWN_NAME_CODES.includes(String(err.body.code))) throw err;
      return make(await this.catalog.refreshIfStale());
    }
  }

  private async table(
    req: IncomingMessage,
    res: ServerResponse,
    url: URL,
    table: string,
    claims: Claims,
    signal?: AbortSignal,
  ): Promise<void> {
    const q = parseQuery(url.searchParams);
    const single = String(req.headers.accept ?? "").includes(SINGLE_OBJECT);
    const prefer = parsePrefer(req);
    const method = req.method ?? "GET";
    if (method === "GET" || method === "HEAD") {
      // Like the hosted service, a select that names no range gets at most maxRows rows.
      if (q.limit === undefined && this.options.maxRows > 0) q.limit = this.options.maxRows;
      const statement = await this.build((c) => selectStatement(c, table, q, this.limits));
      // A select changes nothing, so its answer may go out before its transaction ends.
      await this.rows(statement, claims, { read: true, single, signal }, (rows) =>
        sendRows(res, 200, rows, q.offset ?? 0, single, method === "HEAD"),
      );
      return;
    }
    let statement: Statement;
    let status = 200;
    if (method === "POST") {
      const rows = asRows(await readJson(req));
      status = 201;
      statement = await this.build((c) => insertStatement(c, table, q, rows, prefer.representation, this.limits));
    } else if (method === "PATCH") {
      const patch = asObject(await readJson(req));
      statement = await this.build((c) => updateStatement(c, table, q, patch, prefer.representation, this.limits));
    } else if (method === "DELETE") {
      statement = await this.build((c) => deleteStatement(c, table, q, prefer.representation, this.limits));
    } else {
      throw new HttpError(405, {
        code: "PGRST117",
        message: `Unsupported HTTP method: ${method}`,
        details: null,
        hint: null,
      });
    }
    // A write is answered once it is committed.
    const rows = await this.rows(statement, claims, { read: false, single, signal }, () => undefined);
    if (!prefer.representation)
      return sendEmpty(res, method === "POST" ? 201 : 204, { "Content-Range": contentRange(0, rows.count) });
    sendRows(res, status, rows, 0, single, false);
  }

  /**
   * Runs `statement` under the caller's role and hands its rows to `inside` before its
   * transaction ends: a read in a single round trip, a write in a transaction of its own.
   * A single object must come from exactly one row; otherwise the request fails and
   * nothing it wrote is kept.
   */
  private rows(
    statement: Statement,
    claims: Claims,
    how: RowsRequest,
    inside: (rows: JsonRows) => void,
  ): Promise<JsonRows> {
    const { read, single, signal } = how;
    // An answer grown too large cancels its statement the way a client that went away does.
    const tooLarge = new AbortController();
    const cancel = signal ? AbortSignal.any([signal, tooLarge.signal]) : tooLarge.signal;
    const run = async (send: Send) => {
      const rows = await readJsonRows(send, statement, this.options.maxAnswerBytes, () => tooLarge.abort());
      if (single && rows.count !== 1) throw singleObjectError(rows.count);
      inside(rows);
      return rows;
    };
    return read
      ? readAsCaller(this.db, claims, run, cancel)
      : asCaller(this.db, claims, (tx) => run((query) => void tx.query(query)), cancel);
  }

  private async rpc(
    req: IncomingMessage,
    res: ServerResponse,
    name: string,
    claims: Claims,
    signal?: AbortSignal,
  ): Promise<void> {
    if (req.method !== "POST") {
      throw new HttpError(405, {
        code: "PGRST101",
        message: "Only POST is supported for remote procedures",
        details: null,
        hint: null,
      });
    }
    const body = await readJson(req);
    const args = body === undefined ? {} : asObject(body);
    const statement = await this.build((c) => rpcStatement(c, name, args));
    const answer = await asCaller(
      this.db,
      claims,
      async (tx) => (await tx.query(statement)).rows[0]?.body as string | undefined,
      signal,
    );
    if (statement.returnsVoid) return sendEmpty(res, 204);
    sendJson(res, 200, answer ?? "null");
  }
}
