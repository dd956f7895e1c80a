// A small in-memory stand-in for the backend client's table reads, remote procedures and
// inserts, for unit tests that need exact control over answers and failures. It answers as the
// hosted backend does where the data core depends on it: select lists (unknown columns refused),
// embedded parents with `!inner`, typed comparisons (times as times), ordering, ranges and a cap
// on the rows of one answer.
type Row = Record<string, unknown>;
type BackendError = { message: string; code?: string };
type Result = { data: unknown; error: BackendError | null; status?: number };

// Embedded parents: the child column that points at the parent's id.
const PARENTS: Record<string, Record<string, string>> = {
  song_groups: { songs: "song_id" },
  playlist_songs: { playlists: "playlist_id" },
  role_permissions: { roles: "role_id" },
};

export class FakeBackend {
  tables: Record<string, Row[]> = {};
  /** Tables whose reads answer this error. */
  failingReads = new Map<string, string>();
  /** A read's error message by its table and select list, or null to answer it. */
  failRead: ((table: string, select: string) => string | null) | null = null;
  /** Runs before each read request is answered (a change made meanwhile by another device). */
  beforeRead: ((table: string, select: string) => void) | null = null;
  /** Tables whose inserts answer this error. */
  failingInserts = new Map<string, BackendError>();
  /** Rows that the database refuses on insert (the whole insert is refused, as one statement). */
  refuseRow: ((table: string, row: Row) => boolean) | null = null;
  /** Most rows in one answer, as the hosted backend caps them. */
  maxRows = 1000;
  serverNow: () => string = () => new Date().toISOString();
  serverNowError: string | null = null;
  inserts: { table: string; rows: Row[] }[] = [];
  /** One entry per read request, in order. */
  reads: string[] = [];

  reset(): void {
    this.tables = {};
    this.failingReads.clear();
    this.failingInserts.clear();
    this.refuseRow = null;
    this.failRead = null;
    this.beforeRead = null;
    this.maxRows = 1000;
    this.serverNow = () => new Date().toISOString();
    this.serverNowError = null;
    this.inserts = [];
    this.reads = [];
  }

  rows(table: string): Row[] {
    return (this.tables[table] ??= []);
  }

  client() {
    return {
      from: (table: string) => new Query(this, table),
      rpc: async (name: string) => {
        if (name !== "server_now") return { data: null, error: { message: `unknown procedure ${name}` } };
        if (this.serverNowError) return { data: null, error: { message: this.serverNowError } };
        try {
          return { data: this.serverNow(), error: null };
        } catch (error) {
          return { data: null, error: { message: (error as Error).message } };
        }
      },
    };
  }
}

type SelectItem = { column: string } | { embed: string; inner: boolean; columns: SelectItem[] };

/** Splits a select list at its top-level commas. */
function parseSelect(text: string): SelectItem[] {
  const items: string[] = [];
  let depth = 0;
  let current = "";
  for (const ch of text) {
    if (ch === "(") depth++;
    if (ch === ")") depth--;
    if (ch === "," && depth === 0) {
      items.push(current.trim());
      current = "";
    } else current += ch;
  }
  if (current.trim()) items.push(current.trim());
  return items.map((item) => {
    const open = item.indexOf("(");
    if (open < 0) return { column: item };
    const [embed, modifier] = item.slice(0, open).split("!");
    return { embed, inner: modifier === "inner", columns: parseSelect(item.slice(open + 1, -1)) };
  });
}

const TIME = /^\d{4}-\d\d-\d\dT\d\d:\d\d/;

/** Compares as the database does for the column's type: times as instants, numbers as numbers. */
function compare(a: unknown, b: unknown): number {
  if (typeof a === "string" && typeof b === "string" && TIME.test(a) && TIME.test(b))
    return Date.parse(a) - Date.parse(b);
  if (typeof a === "number" && typeof b === "number") return a - b;
  const [x, y] = [String(a), String(b)];
  return x < y ? -1 : x > y ? 1 : 0;
}

class Query implements PromiseLike<Result> {
  private filters: { path: string[]; test: (value: unknown) => boolean }[] = [];
  private items: SelectItem[] | null = null;
  private selectText = "*";
  private orders: { column: string; ascending: boolean }[] = [];
  private window: { from: number; to: number } | null = null;
  private mode: "many" | "single" | "maybeSingle" = "many";
  private insertRows: Row[] | null = null;

  constructor(
    private backend: FakeBackend,
    private table: string,
  ) {}

  select(columns = "*") {
    this.selectText = columns;
    this.items = columns.trim() === "*" ? null : parseSelect(columns);
    return this;
  }

  insert(rows: Row | Row[]) {
    this.insertRows = Array.isArray(rows) ? rows : [rows];
    return this;
  }

  eq(column: string, value: unknown) {
    this.filters.push({
      path: column.split("."),
      test: (v) => v !== null && v !== undefined && compare(v, value) === 0,
    });
    return this;
  }

  gt(column: string, value: unknown) {
    this.filters.push({
      path: column.split("."),
      test: (v) => v !== null && v !== undefined && compare(v, value) > 0,
    });
    return this;
  }

  gte(column: string, value: unknown) {
    this.filters.push({
      path: column.split("."),
      test: (v) => v !== null && v !== undefined && compare(v, value) >= 0,
    });
    return this;
  }

  order(column: string, options: { ascending?: boolean } = {}) {
    this.orders.push({ column, ascending: options.ascending !== false });
    return this;
  }

  range(from: number, to: number) {
    this.window = { from, to };
    return this;
  }

  single() {
    this.mode = "single";
    return this;
  }

  maybeSingle() {
    this.mode = "maybeSingle";
    return this;
  }

  private parentOf(row: Row, relation: string): Row | undefined {
    const link = PARENTS[this.table]?.[relation];
    if (!link) throw new Error(`no relation ${relation} of ${this.table}`);
    return this.backend.rows(relation).find((candidate) => candidate.id === row[link]);
  }

  private valueAt(row: Row, path: string[]): unknown {
    if (path.length === 1) return row[path[0]];
    return this.parentOf(row, path[0])?.[path[1]];
  }

  /** The selected fields of a row, or null when an inner embedding has no parent. */
  private project(row: Row, items: SelectItem[] | null, table: string): Row | null {
    if (!items) return { ...row };
    const out: Row = {};
    for (const item of items) {
      if ("column" in item) {
        if (!(item.column in row)) throw { message: `column ${table}.${item.column} does not exist`, code: "42703" };
        out[item.column] = row[item.column];
        continue;
      }
      const parent = this.parentOf(row, item.embed);
      if (!parent) {
        if (item.inner) return null;
        out[item.embed] = null;
        continue;
      }
      out[item.embed] = this.project(parent, item.columns, item.embed);
    }
    return out;
  }

  private run(): Result {
    if (this.insertRows) {
      const refused = this.insertRows.filter((row) => this.backend.refuseRow?.(this.table, row));
      const error = this.backend.failingInserts.get(this.table);
      // An error without a code stands for a request that never got an answer.
      if (error) return { data: null, error, status: error.code ? 400 : 0 };
      if (refused.length > 0) {
        return {
          data: null,
          error: { message: `insert or update on "${this.table}" violates foreign key constraint`, code: "23503" },
          status: 409,
        };
      }
      this.backend.inserts.push({ table: this.table, rows: this.insertRows });
      this.backend.rows(this.table).push(...this.insertRows);
      return { data: null, error: null, status: 201 };
    }
    this.backend.reads.push(this.table);
    this.backend.beforeRead?.(this.table, this.selectText);
    const failure = this.backend.failingReads.get(this.table) ?? this.backend.failRead?.(this.table, this.selectText);
    if (failure) return { data: null, error: { message: failure } };
    let found = this.backend
      .rows(this.table)
      .filter((row) => this.filters.every((f) => f.test(this.valueAt(row, f.path))));
    for (const { column, ascending } of [...this.orders].reverse()) {
      found = [...found].sort((a, b) => (ascending ? 1 : -1) * compare(a[column], b[column]));
    }
    const from = this.window?.from ?? 0;
    const asked = this.window ? this.window.to - this.window.from + 1 : Infinity;
    found = found.slice(from, from + Math.min(asked, this.backend.maxRows));
    let projected: Row[];
    try {
      projected = found
        .map((row) => this.project(row, this.items, this.table))
        .filter((row): row is Row => row !== null);
    } catch (error) {
      return { data: null, error: error as BackendError };
    }
    if (this.mode === "many") return { data: projected, error: null };
    if (projected.length > 1 || (this.mode === "single" && projected.length === 0)) {
      return {
        data: null,
        error: { message: "JSON object requested, multiple (or no) rows returned", code: "PGRST116" },
      };
    }
    return { data: projected[0] ?? null, error: null };
  }

  then<A = Result, B = never>(
    onfulfilled?: ((value: Result) => A | PromiseLike<A>) | null,
    onrejected?: ((reason: unknown) => B | PromiseLike<B>) | null,
  ) {
    return Promise.resolve()
      .then(() => this.run())
      .then(onfulfilled, onrejected);
  }
}

/** The one instance that a test's module mock of the backend client hands out. */
export const fakeBackend = new FakeBackend();
