// The local database over the host's SQL plugin. Statements take positional "?" parameters
// and a list of values, which the host binds (never splices).
import { invoke } from "./ipc";

export interface QueryResult {
  /** Rows inserted, changed or deleted by the statement. */
  rowsAffected: number;
  /** Row id of the last inserted row. */
  lastInsertId: number;
}

interface ColumnarRows {
  columns: string[];
  rows: unknown[][];
}

// Of two columns with one name the later wins, as in an object written out in column order.
function rowObjects({ columns, rows }: ColumnarRows): Record<string, unknown>[] {
  const objects = new Array<Record<string, unknown>>(rows.length);
  for (let r = 0; r < rows.length; r++) {
    const cells = rows[r];
    const row: Record<string, unknown> = {};
    for (let c = 0; c < columns.length; c++) row[columns[c]] = cells[c];
    objects[r] = row;
  }
  return objects;
}

export class Database {
  /** The connection string, e.g. "sqlite:hymnarion.db". */
  readonly path: string;

  constructor(path: string) {
    this.path = path;
  }

  /** Opens the database (creating it when missing) and brings it to the newest schema. */
  static async load(path: string): Promise<Database> {
    const loaded = await invoke<string>("plugin:sql|load", { db: path });
    return new Database(loaded);
  }

  /** A handle of a database that is already loaded. */
  static get(path: string): Database {
    return new Database(path);
  }

  execute(query: string, bindValues: unknown[] = []): Promise<QueryResult> {
    return invoke<QueryResult>("plugin:sql|execute", { db: this.path, query, values: bindValues });
  }

  /** Rows keyed by column name: INTEGER and REAL as numbers, TEXT as strings, NULL as null. */
  async select<T = Record<string, unknown>[]>(query: string, bindValues: unknown[] = []): Promise<T> {
    // The host answers the column names once and each row as a list, which crosses to the page
    // and parses several times faster than one object per row; the objects are built here.
    const answer = await invoke<ColumnarRows>("plugin:sql|select", {
      db: this.path,
      query,
      values: bindValues,
      columnar: true,
    });
    return rowObjects(answer) as T;
  }

  close(): Promise<boolean> {
    return invoke<boolean>("plugin:sql|close", { db: this.path });
  }
}
