// The SQL plugin of the fake host: the real migrations/ on SQLite, with the same
// bookkeeping, checks and messages as the native runner.
import BetterSqlite3 from "better-sqlite3";
import { createHash } from "node:crypto";
import { mkdirSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import type { Args, CommandHandler } from "./bridge";

type Db = BetterSqlite3.Database;

export const MIGRATIONS_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../migrations");
const TABLE = "_hym_migrations";

export interface Migration {
  version: number;
  description: string;
  sql: string;
}

/** The migrations of the repository, in version order, with their exact text. */
export function readMigrations(dir = MIGRATIONS_DIR): Migration[] {
  return readdirSync(dir)
    .filter((f) => f.endsWith(".sql"))
    .sort()
    .map((f) => {
      const m = /^(\d+)_(.+)\.sql$/.exec(f);
      if (!m) throw new Error(`bad migration file name: ${f}`);
      return { version: Number(m[1]), description: m[2], sql: readFileSync(path.join(dir, f), "utf8") };
    });
}

export function applyMigrations(db: Db, migrations: Migration[]): void {
  db.exec(`CREATE TABLE IF NOT EXISTS ${TABLE} (version BIGINT PRIMARY KEY, description TEXT NOT NULL,
    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL,
    checksum BLOB NOT NULL, execution_time BIGINT NOT NULL)`);
  const dirty = db.prepare(`SELECT version FROM ${TABLE} WHERE success = 0 ORDER BY version LIMIT 1`).get() as
    { version: number } | undefined;
  if (dirty) throw `migration ${dirty.version} is partially applied; fix and remove row from \`${TABLE}\` table`;
  const applied = new Map<number, Buffer>();
  for (const row of db.prepare(`SELECT version, checksum FROM ${TABLE}`).all() as {
    version: number;
    checksum: Buffer;
  }[]) {
    applied.set(row.version, row.checksum);
  }
  const known = new Set(migrations.map((m) => m.version));
  for (const version of applied.keys()) {
    if (!known.has(version))
      throw `migration ${version} was previously applied but is missing in the resolved migrations`;
  }
  for (const m of migrations) {
    const checksum = createHash("sha384").update(m.sql, "utf8").digest();
    const recorded = applied.get(m.version);
    if (recorded) {
      if (!recorded.equals(checksum)) throw `migration ${m.version} was previously applied but has been modified`;
      continue;
    }
    const started = process.hrtime.bigint();
    try {
      db.transaction(() => {
        db.exec(m.sql);
        db.prepare(
          `INSERT INTO ${TABLE} (version, description, success, checksum, execution_time) VALUES (?, ?, 1, ?, -1)`,
        ).run(m.version, m.description, checksum);
      })();
    } catch (e) {
      throw `while executing migration ${m.version}: ${(e as Error).message}`;
    }
    db.prepare(`UPDATE ${TABLE} SET execution_time = ? WHERE version = ?`).run(
      process.hrtime.bigint() - started,
      m.version,
    );
  }
}

// Values as the native plugin binds them: booleans as 0/1, lists and objects as JSON text.
function bindable(values: unknown): unknown[] {
  if (values === undefined || values === null) return [];
  if (!Array.isArray(values)) throw "invalid args `values`: expected a sequence";
  return values.map((v) => {
    if (v === undefined || v === null) return null;
    if (typeof v === "boolean") return v ? 1 : 0;
    if (typeof v === "object") return JSON.stringify(v);
    return v;
  });
}

function message(e: unknown): string {
  return typeof e === "string" ? e : String((e as Error)?.message ?? e);
}

export function sqlPlugin(configDir: string, migrations: () => Migration[]): Record<string, CommandHandler> {
  const open = new Map<string, Db>();

  const database = (args: Args): Db => {
    const db = open.get(String(args.db));
    if (!db) throw `database ${String(args.db)} not loaded`;
    return db;
  };

  const file = (url: string): string => {
    const name = url.startsWith("sqlite:") ? url.slice("sqlite:".length) : "";
    const parts = name.split("/");
    if (!name || path.isAbsolute(name) || parts.includes("..") || parts.includes("."))
      throw `invalid database url: ${url}`;
    return path.join(configDir, name);
  };

  const run = (db: Db, query: string, values: unknown[]) => {
    try {
      return db.prepare(query);
    } catch (e) {
      // A script of several statements runs as a whole when it has no values.
      if (values.length === 0 && /more than one statement/.test(message(e))) return null;
      throw message(e);
    }
  };

  return {
    "plugin:sql|load": (args) => {
      const url = String(args.db);
      if (open.has(url)) return url;
      const target = file(url);
      mkdirSync(path.dirname(target), { recursive: true });
      const db = new BetterSqlite3(target);
      try {
        db.pragma("foreign_keys = ON");
        db.pragma("journal_mode = WAL");
        db.pragma("synchronous = NORMAL");
        if (url === "sqlite:hymnarion.db") applyMigrations(db, migrations());
      } catch (e) {
        db.close();
        throw message(e);
      }
      open.set(url, db);
      return url;
    },
    "plugin:sql|execute": (args) => {
      const db = database(args);
      const values = bindable(args.values);
      const stmt = run(db, String(args.query), values);
      try {
        if (!stmt) {
          const before = db.prepare("SELECT total_changes() AS n").get() as { n: number };
          db.exec(String(args.query));
          const after = db.prepare("SELECT total_changes() AS n").get() as { n: number };
          return { rowsAffected: after.n - before.n, lastInsertId: 0 };
        }
        if (stmt.reader) {
          stmt.all(...values);
          return { rowsAffected: 0, lastInsertId: 0 };
        }
        const info = stmt.run(...values);
        return { rowsAffected: info.changes, lastInsertId: Number(info.lastInsertRowid) };
      } catch (e) {
        throw message(e);
      }
    },
    "plugin:sql|select": (args) => {
      const db = database(args);
      const values = bindable(args.values);
      const stmt = run(db, String(args.query), values);
      if (!stmt) throw "a select takes one statement";
      try {
        if (!stmt.reader) {
          stmt.run(...values);
          return args.columnar ? { columns: [], rows: [] } : [];
        }
        if (!args.columnar) return stmt.all(...values);
        const rows = stmt.raw(true).all(...values) as unknown[][];
        return { columns: rows.length ? stmt.columns().map((c) => c.name) : [], rows };
      } catch (e) {
        throw message(e);
      }
    },
    "plugin:sql|close": (args) => {
      const names = args.db ? [String(args.db)] : Array.from(open.keys());
      for (const name of names) {
        const db = open.get(name);
        if (!db) throw `database ${name} not loaded`;
        db.close();
        open.delete(name);
      }
      return true;
    },
  };
}

/** Closes every database of a plugin made by sqlPlugin (for disposing a fake host). */
export async function closeAll(handlers: Record<string, CommandHandler>): Promise<void> {
  try {
    await handlers["plugin:sql|close"]({}, { binary: false, channel: () => () => {} });
  } catch {
    // nothing was open
  }
}
