// Reads the answer of a statement whose rows are each one JSON text built by the
// database (sql.ts). The texts are never parsed: as they arrive they are joined
// into the UTF-8 pieces of one JSON array and counted, so the answer can be sent
// with its row count and length as soon as the last row is in.
import type pg from "pg";
import { extendedQuery, type Send } from "../db.js";
import { HttpError } from "../http.js";
import type { Statement } from "./sql.js";

/** Characters gathered before they are encoded, so encoding keeps pace with the arriving rows. */
const PIECE_CHARS = 64 * 1024;

export interface JsonRows {
  /** The rows as one JSON array text, in UTF-8 pieces. */
  pieces: Buffer[];
  bytes: number;
  /** Rows answered, or for a write that answers none, the rows it affected. */
  count: number;
  /** The row's text when there is exactly one. */
  only?: string;
}

function answerTooLarge(maxBytes: number): HttpError {
  return new HttpError(400, {
    code: "54000",
    message: `The answer is larger than ${maxBytes} bytes`,
    details: null,
    hint: "Ask for fewer rows or columns at a time (limit and offset)",
  });
}

/**
 * Runs `statement` through `send`. The whole answer is held until its row count is known, so past
 * `maxBytes` it calls `stop` (which cancels the statement) and fails rather than exhaust the memory.
 */
export function readJsonRows(send: Send, statement: Statement, maxBytes: number, stop: () => void): Promise<JsonRows> {
  return new Promise((resolve, reject) => {
    const pieces: Buffer[] = [];
    let bytes = 0;
    let pending = "[";
    let rows = 0;
    let first: string | undefined;
    let settled = false;
    const fail = (err: unknown) => {
      if (settled) return;
      settled = true;
      reject(err);
    };
    const flush = () => {
      const piece = Buffer.from(pending, "utf8");
      pieces.push(piece);
      bytes += piece.length;
      pending = "";
    };
    const query = extendedQuery(statement, "array");
    query.on("row", ([json]: [string]) => {
      if (settled) return;
      if (rows === 0) first = json;
      else pending += ",";
      pending += json;
      rows++;
      if (pending.length < PIECE_CHARS) return;
      flush();
      if (bytes > maxBytes) {
        stop();
        fail(answerTooLarge(maxBytes));
      }
    });
    query.on("error", fail);
    query.on("end", (result: pg.QueryResult) => {
      if (settled) return;
      settled = true;
      pending += "]";
      flush();
      resolve({ pieces, bytes, count: result.rowCount ?? rows, only: rows === 1 ? first : undefined });
    });
    send(query);
  });
}
