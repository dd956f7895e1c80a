// What the exposed schema holds. Every identifier from a request is looked up
// here before it reaches SQL, so unknown names are refused instead of quoted through.
import type { Db } from "./db.js";

export const EXPOSED_SCHEMA = "public";

export interface Column {
  name: string;
  type: string;
}
export interface Relation {
  name: string;
  kind: "table" | "view";
  columns: Map<string, Column>;
  primaryKey: string[];
}
/** A foreign key from `table.columns` to `refTable.refColumns`. */
export interface ForeignKey {
  name: string;
  table: string;
  columns: string[];
  refTable: string;
  refColumns: string[];
}
export interface FunctionArg {
  name: string;
  type: string;
  hasDefault: boolean;
}
export interface DbFunction {
  name: string;
  args: FunctionArg[];
  returnsSet: boolean;
  returnType: string;
}

export class Catalog {
  constructor(
    readonly relations: Map<string, Relation>,
    readonly foreignKeys: ForeignKey[],
    readonly functions: Map<string, DbFunction[]>,
  ) {}

  relation(name: string): Relation | undefined {
    return this.relations.get(name);
  }
}

const RELATIONS_SQL = `
  SELECT c.relname AS name, c.relkind AS kind,
         coalesce(json_agg(json_build_object('name', a.attname, 'type', format_type(a.atttypid, a.atttypmod))
                  ORDER BY a.attnum) FILTER (WHERE a.attnum IS NOT NULL), '[]') AS columns,
         coalesce((SELECT json_agg(pa.attname ORDER BY array_position(i.indkey, pa.attnum))
                     FROM pg_index i JOIN pg_attribute pa ON pa.attrelid = i.indrelid AND pa.attnum = ANY (i.indkey)
                    WHERE i.indrelid = c.oid AND i.indisprimary), '[]') AS primary_key
    FROM pg_class c
    JOIN pg_namespace n ON n.oid = c.relnamespace
    LEFT JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
   WHERE n.nspname = $1 AND c.relkind IN ('r', 'p', 'v', 'm', 'f')
   GROUP BY c.oid, c.relname, c.relkind`;

const FOREIGN_KEYS_SQL = `
  SELECT con.conname AS name, src.relname AS table, dst.relname AS ref_table,
         (SELECT json_agg(a.attname ORDER BY k.ord) FROM unnest(con.conkey) WITH ORDINALITY k(num, ord)
            JOIN pg_attribute a ON a.attrelid = con.conrelid AND a.attnum = k.num) AS columns,
         (SELECT json_agg(a.attname ORDER BY k.ord) FROM unnest(con.confkey) WITH ORDINALITY k(num, ord)
            JOIN pg_attribute a ON a.attrelid = con.confrelid AND a.attnum = k.num) AS ref_columns
    FROM pg_constraint con
    JOIN pg_class src ON src.oid = con.conrelid
    JOIN pg_class dst ON dst.oid = con.confrelid
    JOIN pg_namespace sn ON sn.oid = src.relnamespace
    JOIN pg_namespace dn ON dn.oid = dst.relnamespace
   WHERE con.contype = 'f' AND sn.nspname = $1 AND dn.nspname = $1`;

const FUNCTIONS_SQL = `
  SELECT p.proname AS name, p.proretset AS returns_set, format_type(p.prorettype, NULL) AS return_type,
         p.pronargs AS nargs, p.pronargdefaults AS ndefaults,
         coalesce(p.proargnames, '{}') AS arg_names, coalesce(p.proargmodes::text[], '{}') AS arg_modes,
         (SELECT coalesce(json_agg(format_type(t, NULL) ORDER BY o), '[]')
            FROM unnest(p.proargtypes) WITH ORDINALITY u(t, o)) AS in_types
    FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
   WHERE n.nspname = $1 AND p.prokind = 'f'`;

export async function loadCatalog(db: Db, schema = EXPOSED_SCHEMA): Promise<Catalog> {
  const [rels, fks, fns] = await Promise.all([
    db.query(RELATIONS_SQL, [schema]),
    db.query(FOREIGN_KEYS_SQL, [schema]),
    db.query(FUNCTIONS_SQL, [schema]),
  ]);
  const relations = new Map<string, Relation>();
  for (const r of rels.rows) {
    relations.set(r.name, {
      name: r.name,
      kind: r.kind === "v" || r.kind === "m" ? "view" : "table",
      columns: new Map((r.columns as Column[]).map((c) => [c.name, c])),
      primaryKey: r.primary_key,
    });
  }
  const foreignKeys: ForeignKey[] = fks.rows.map((f) => ({
    name: f.name,
    table: f.table,
    columns: f.columns,
    refTable: f.ref_table,
    refColumns: f.ref_columns,
  }));
  const functions = new Map<string, DbFunction[]>();
  for (const f of fns.rows) {
    const inTypes: string[] = f.in_types;
    const names: string[] = f.arg_names;
    const modes: string[] = f.arg_modes;
    // proargnames covers every argument (out ones too) when modes are given; keep the input ones.
    const inputNames = modes.length
      ? names.filter((_, i) => modes[i] === "i" || modes[i] === "b" || modes[i] === "v")
      : names;
    const args = inTypes.map((type, i) => ({
      name: inputNames[i] ?? "",
      type,
      hasDefault: i >= f.nargs - f.ndefaults,
    }));
    const list = functions.get(f.name) ?? [];
    list.push({ name: f.name, args, returnsSet: f.returns_set, returnType: f.return_type });
    functions.set(f.name, list);
  }
  return new Catalog(relations, foreignKeys, functions);
}

/**
 * Keeps the catalogue current: the schema may change while the gateway runs
 * (tests add tables), so a lookup that misses reloads it, at most once a second.
 */
export class CatalogCache {
  private current: Catalog | undefined;
  private loadedAt = 0;
  private loading: Promise<Catalog> | undefined;

  constructor(private readonly db: Db) {}

  async get(): Promise<Catalog> {
    return this.current ?? this.reload();
  }

  /** The catalogue, reloaded first when `missing` is true and the last load is older than a second. */
  async refreshIfStale(): Promise<Catalog> {
    if (this.current && Date.now() - this.loadedAt < 1000) return this.current;
    return this.reload();
  }

  reload(): Promise<Catalog> {
    this.loading ??= loadCatalog(this.db)
      .then((c) => {
        this.current = c;
        this.loadedAt = Date.now();
        return c;
      })
      .finally(() => (this.loading = undefined));
    return this.loading;
  }
}
