// A small in-memory stand-in for the backend client's table reads, remote procedures and
// inserts, for unit tests that need exact control over answers and failures.
type Row = Record<string, unknown>;
type Result = { data: unknown; error: { message: string; code?: string } | null; status?: number };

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
  /** Tables whose inserts answer this error. */
  failingInserts = new Map<string, Result["error"]>();
  serverNow: () => string = () => new Date().toISOString();
  serverNowError: string | null = null;
  inserts: { table: string; rows: Row[] }[] = [];
  reads: string[] = [];

  reset(): void {
    this.tables = {};
    this.failingReads.clear();
    this.failingInserts.clear();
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

class Query implements PromiseLike<Result> {
  private filters: ((row: Row) => boolean)[] = [];
  private columns = "*";
  private mode: "many" | "single" | "maybeSingle" = "many";
  private insertRows: Row[] | null = null;

  constructor(private backend: FakeBackend, private table: string) {}

  select(columns = "*") {
    this.columns = columns;
    return this;
  }

  insert(rows: Row | Row[]) {
    this.insertRows = Array.isArray(rows) ? rows : [rows];
    return this;
  }

  eq(column: string, value: unknown) {
    this.filters.push((row) => this.valueOf(row, column) === value);
    return this;
  }

  gte(column: string, value: string) {
    this.filters.push((row) => String(this.valueOf(row, column)) >= value);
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

  private valueOf(row: Row, column: string): unknown {
    const [first, rest] = column.split(".");
    if (!rest) return row[first];
    const link = PARENTS[this.table]?.[first];
    const parent = link ? this.backend.rows(first).find((candidate) => candidate.id === row[link]) : undefined;
    return parent?.[rest];
  }

  private project(row: Row): Row {
    if (this.columns === "*") return { ...row };
    const out: Row = {};
    for (const part of this.columns.split(",").map((c) => c.trim())) {
      if (!part.includes("(")) out[part] = row[part] ?? null;
    }
    return out;
  }

  private run(): Result {
    if (this.insertRows) {
      const error = this.backend.failingInserts.get(this.table);
      // An error without a code stands for a request that never got an answer.
      if (error) return { data: null, error, status: error.code ? 400 : 0 };
      this.backend.inserts.push({ table: this.table, rows: this.insertRows });
      this.backend.rows(this.table).push(...this.insertRows);
      return { data: null, error: null, status: 201 };
    }
    this.backend.reads.push(this.table);
    const failure = this.backend.failingReads.get(this.table);
    if (failure) return { data: null, error: { message: failure } };
    const rows = this.backend.rows(this.table).filter((row) => this.filters.every((f) => f(row))).map((row) => this.project(row));
    if (this.mode === "many") return { data: rows, error: null };
    if (rows.length > 1 || (this.mode === "single" && rows.length === 0)) {
      return { data: null, error: { message: "JSON object requested, multiple (or no) rows returned", code: "PGRST116" } };
    }
    return { data: rows[0] ?? null, error: null };
  }

  then<A = Result, B = never>(onfulfilled?: ((value: Result) => A | PromiseLike<A>) | null, onrejected?: ((reason: unknown) => B | PromiseLike<B>) | null) {
    return Promise.resolve().then(() => this.run()).then(onfulfilled, onrejected);
  }
}

/** The one instance that a test's module mock of the backend client hands out. */
export const fakeBackend = new FakeBackend();
