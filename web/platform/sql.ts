// The local database over the host's SQL plugin. Statements take positional "?" parameters
// and a list of values, which the host binds (never splices).
import { invoke } from "./ipc";

export interface QueryResult {
  /** Rows inserted, changed or deleted by the statement. */
  rowsAffected: number;
  /** Row id of the last inserted row. */
  lastInsertId: number;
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
  select<T = Record<string, unknown>[]>(query: string, bindValues: unknown[] = []): Promise<T> {
    return invoke<T>("plugin:sql|select", { db: this.path, query, values: bindValues });
  }

  close(): Promise<boolean> {
    return invoke<boolean>("plugin:sql|close", { db: this.path });
  }
}
