// Turns a parsed request into one SQL statement. Every name comes from the
// catalogue and every value travels as a bound parameter.
import type { Catalog, ForeignKey, Relation } from "../catalog.js";
import { EXPOSED_SCHEMA } from "../catalog.js";
import { HttpError } from "../http.js";
import type { Filter, Order, ReadQuery, SelectItem } from "./query.js";

export const ident = (name: string) => '"' + name.replace(/"/g, '""') + '"';
export const qualified = (name: string) => `${ident(EXPOSED_SCHEMA)}.${ident(name)}`;

export class Params {
  readonly values: unknown[] = [];
  add(value: unknown): string {
    this.values.push(value);
    return `$${this.values.length}`;
  }
}

export function unknownRelation(name: string): HttpError {
  return new HttpError(404, {
    code: "PGRST205",
    message: `Could not find the table '${EXPOSED_SCHEMA}.${name}' in the schema cache`,
    details: null,
    hint: null,
  });
}

export function requireRelation(catalog: Catalog, name: string): Relation {
  const rel = catalog.relation(name);
  if (!rel) throw unknownRelation(name);
  return rel;
}

export function requireColumn(rel: Relation, column: string): string {
  if (!rel.columns.has(column)) {
    throw new HttpError(400, {
      code: "42703",
      message: `column ${rel.name}.${column} does not exist`,
      details: null,
      hint: null,
    });
  }
  return ident(column);
}

/** How an embedded relation joins its parent. */
interface Join {
  rel: Relation;
  toOne: boolean;
  on: (parent: string, child: string) => string;
}

function findJoin(catalog: Catalog, parent: Relation, name: string, hint?: string): Join {
  const rel = requireRelation(catalog, name);
  const fits = (fk: ForeignKey) => !hint || fk.name === hint || (fk.columns.length === 1 && fk.columns[0] === hint);
  const candidates: Join[] = [];
  for (const fk of catalog.foreignKeys) {
    if (!fits(fk)) continue;
    if (fk.table === parent.name && fk.refTable === rel.name) {
      candidates.push({
        rel,
        toOne: true,
        on: (p, c) => fk.columns.map((col, i) => `${c}.${ident(fk.refColumns[i])} = ${p}.${ident(col)}`).join(" AND "),
      });
    } else if (fk.table === rel.name && fk.refTable === parent.name) {
      candidates.push({
        rel,
        toOne: false,
        on: (p, c) => fk.columns.map((col, i) => `${c}.${ident(col)} = ${p}.${ident(fk.refColumns[i])}`).join(" AND "),
      });
    }
  }
  if (candidates.length === 0) {
    throw new HttpError(400, {
      code: "PGRST200",
      message: `Could not find a relationship between '${parent.name}' and '${name}' in the schema cache`,
      details: null,
      hint: null,
    });
  }
  if (candidates.length > 1) {
    throw new HttpError(300, {
      code: "PGRST201",
      message: `Could not embed because more than one relationship was found for '${parent.name}' and '${name}'`,
      details: null,
      hint: 'Name the foreign key after "!" to choose one',
    });
  }
  return candidates[0];
}

function filterSql(rel: Relation, alias: string, f: Filter, params: Params): string {
  const col = `${alias}.${requireColumn(rel, f.column)}`;
  switch (f.op) {
    case "eq":
      return `${col} = ${params.add(f.value)}`;
    case "gt":
      return `${col} > ${params.add(f.value)}`;
    case "gte":
      return `${col} >= ${params.add(f.value)}`;
    case "in":
      return `${col} = ANY(${params.add(f.value)})`;
  }
}

/** Filters addressed to the embedding at `path` (relative to the current level). */
function filtersAt(filters: Filter[], path: string[]): Filter[] {
  return filters.filter((f) => f.path.length === path.length && f.path.every((p, i) => p === path[i]));
}

interface Output {
  expr: string;
  name: string;
}

const selectList = (columns: Output[]) => columns.map((c) => `${c.expr} AS ${ident(c.name)}`).join(", ");

/** Rows the to-many embeddings of one request may fan out to, together, unless the caller says otherwise. */
export const DEFAULT_MAX_EMBEDDED_ROWS = 10_000;

export interface BuildLimits {
  /** Rows the to-many embeddings of one statement may fan out to, together; more end it with 54000. */
  embeddedRows: number;
}

const DEFAULT_LIMITS: BuildLimits = { embeddedRows: DEFAULT_MAX_EMBEDDED_ROWS };

class Builder {
  private aliases = 0;
  private budget: string | undefined;
  constructor(
    private readonly catalog: Catalog,
    readonly params: Params,
    private readonly filters: Filter[],
    private readonly limits: BuildLimits,
  ) {}

  /**
   * A to-many embedding as a JSON array. It reads one row past the budget at most, and counts
   * what it read against the budget of the whole statement (the parameter is added once).
   */
  private toMany(columns: Output[], from: string): string {
    const budget = (this.budget ??= this.params.add(this.limits.embeddedRows));
    const rows = `(SELECT ${selectList(columns)} ${from} LIMIT ${budget}::bigint + 1) _e`;
    return `coalesce((SELECT gateway_request.embedded(json_agg(_e), count(*), ${budget}::bigint) FROM ${rows}), '[]'::json)`;
  }

  nextAlias(): string {
    return `_t${this.aliases++}`;
  }

  /** The select list of `rel` (aliased `alias`), plus conditions that inner embeddings put on it. */
  level(
    rel: Relation,
    alias: string,
    items: SelectItem[],
    path: string[],
  ): { columns: Output[]; conditions: string[] } {
    const columns: Output[] = [];
    const conditions = filtersAt(this.filters, path).map((f) => filterSql(rel, alias, f, this.params));
    const embedNames = new Set<string>();
    for (const item of items) {
      if (item.kind === "star") {
        for (const c of rel.columns.keys()) columns.push({ expr: `${alias}.${ident(c)}`, name: c });
      } else if (item.kind === "column") {
        columns.push({ expr: `${alias}.${requireColumn(rel, item.name)}`, name: item.alias ?? item.name });
      } else {
        const name = item.alias ?? item.relation;
        embedNames.add(name);
        const join = findJoin(this.catalog, rel, item.relation, item.hint);
        const child = this.nextAlias();
        const sub = this.level(join.rel, child, item.items, [...path, name]);
        const where = [join.on(alias, child), ...sub.conditions].join(" AND ");
        const from = `FROM ${qualified(join.rel.name)} ${child} WHERE ${where}`;
        const rows = `(SELECT ${selectList(sub.columns)} ${from}) _e`;
        columns.push({ expr: join.toOne ? `(SELECT to_json(_e) FROM ${rows})` : this.toMany(sub.columns, from), name });
        if (item.inner) conditions.push(`EXISTS (SELECT 1 ${from})`);
      }
    }
    // A filter on an embedding that is not selected would silently do nothing.
    for (const f of this.filters) {
      if (
        f.path.length === path.length + 1 &&
        path.every((p, i) => p === f.path[i]) &&
        !embedNames.has(f.path[path.length])
      ) {
        throw new HttpError(400, {
          code: "PGRST108",
          message: `'${f.path.join(".")}' is not an embedded resource in this request`,
          details: null,
          hint: `Add '${f.path[path.length]}' to the 'select' parameter`,
        });
      }
    }
    return { columns, conditions };
  }
}

function orderSql(rel: Relation, alias: string, order: Order[]): string {
  if (order.length === 0) return "";
  return (
    " ORDER BY " +
    order
      .map(
        (o) =>
          `${alias}.${requireColumn(rel, o.column)} ${o.desc ? "DESC" : "ASC"}${o.nulls ? ` NULLS ${o.nulls.toUpperCase()}` : ""}`,
      )
      .join(", ")
  );
}

function pageSql(q: ReadQuery, params: Params): string {
  let s = "";
  if (q.limit !== undefined) s += ` LIMIT ${params.add(q.limit)}`;
  if (q.offset !== undefined) s += ` OFFSET ${params.add(q.offset)}`;
  return s;
}

/**
 * Wraps a row source into one JSON text per row, built by the database, so the
 * gateway passes the texts on untouched (rows.ts) instead of parsing them.
 */
function jsonRows(inner: string): string {
  return `SELECT row_to_json(_r)::text FROM (${inner}) _r`;
}

export interface Statement {
  text: string;
  values: unknown[];
}

function selectSource(
  catalog: Catalog,
  table: string,
  q: ReadQuery,
  limits: BuildLimits,
): { inner: string; params: Params } {
  const rel = requireRelation(catalog, table);
  const params = new Params();
  const b = new Builder(catalog, params, q.filters, limits);
  const alias = b.nextAlias();
  const { columns, conditions } = b.level(rel, alias, q.select, []);
  const where = conditions.length ? ` WHERE ${conditions.join(" AND ")}` : "";
  const inner = `SELECT ${selectList(columns)} FROM ${qualified(rel.name)} ${alias}${where}${orderSql(rel, alias, q.order)}${pageSql(q, params)}`;
  return { inner, params };
}

/** A select answered as one JSON text per row. */
export function selectStatement(
  catalog: Catalog,
  table: string,
  q: ReadQuery,
  limits: BuildLimits = DEFAULT_LIMITS,
): Statement {
  const { inner, params } = selectSource(catalog, table, q, limits);
  return { text: jsonRows(inner), values: params.values };
}

/**
 * A write, answering the affected rows shaped by the select list when they are
 * wanted. Without them no RETURNING is used, so a write the caller may not read
 * back (an insert-only table) still succeeds; it then answers no rows, only its count.
 */
function write(
  catalog: Catalog,
  rel: Relation,
  source: string,
  returning: string,
  q: ReadQuery,
  params: Params,
  wanted: boolean,
  limits: BuildLimits,
): Statement {
  if (!wanted) return { text: source, values: params.values };
  // The written rows keep the table's row type, so embeddings resolve as for the table.
  const b = new Builder(
    catalog,
    params,
    q.filters.filter((f) => f.path.length > 0),
    limits,
  );
  const alias = b.nextAlias();
  const { columns } = b.level(rel, alias, q.select, []);
  const text =
    `WITH _w AS (${source} RETURNING ${returning}) ` +
    jsonRows(`SELECT ${selectList(columns)} FROM _w ${alias}${orderSql(rel, alias, q.order)}`);
  return { text, values: params.values };
}

function rootFilters(rel: Relation, alias: string, q: ReadQuery, params: Params): string[] {
  return q.filters.map((f) => {
    if (f.path.length > 0) {
      throw new HttpError(400, {
        code: "PGRST100",
        message: "filters on embedded resources are not allowed in writes",
        details: null,
        hint: null,
      });
    }
    return filterSql(rel, alias, f, params);
  });
}

function requireWhere(kind: "UPDATE" | "DELETE", conditions: string[]): void {
  // An unfiltered update or delete of a whole table is refused, as a mistake guard.
  if (conditions.length === 0)
    throw new HttpError(400, { code: "21000", message: `${kind} requires a WHERE clause`, details: null, hint: null });
}

export function insertStatement(
  catalog: Catalog,
  table: string,
  q: ReadQuery,
  rows: Record<string, unknown>[],
  wanted: boolean,
  limits: BuildLimits = DEFAULT_LIMITS,
): Statement {
  const rel = requireRelation(catalog, table);
  const params = new Params();
  // An empty batch writes nothing (not one row of defaults).
  if (rows.length === 0) return { text: "SELECT NULL::text WHERE false", values: [] };
  const keys = q.columns ?? [...new Set(rows.flatMap((r) => Object.keys(r)))];
  const cols = keys.map((k) => requireColumn(rel, k));
  const source = cols.length
    ? `INSERT INTO ${qualified(rel.name)} (${cols.join(", ")}) SELECT ${cols.join(", ")} FROM json_populate_recordset(NULL::${qualified(rel.name)}, ${params.add(JSON.stringify(rows))}::json)`
    : `INSERT INTO ${qualified(rel.name)} DEFAULT VALUES`;
  return write(catalog, rel, source, "*", q, params, wanted, limits);
}

export function updateStatement(
  catalog: Catalog,
  table: string,
  q: ReadQuery,
  patch: Record<string, unknown>,
  wanted: boolean,
  limits: BuildLimits = DEFAULT_LIMITS,
): Statement {
  const rel = requireRelation(catalog, table);
  const params = new Params();
  const keys = Object.keys(patch);
  if (keys.length === 0)
    throw new HttpError(400, {
      code: "PGRST102",
      message: "Empty or invalid json",
      details: "an update needs at least one column",
      hint: null,
    });
  const cols = keys.map((k) => requireColumn(rel, k));
  const alias = "_t";
  const record = params.add(JSON.stringify(patch));
  const conditions = rootFilters(rel, alias, q, params);
  requireWhere("UPDATE", conditions);
  const set = `(${cols.join(", ")}) = (SELECT ${cols.join(", ")} FROM json_populate_record(NULL::${qualified(rel.name)}, ${record}::json))`;
  const source = `UPDATE ${qualified(rel.name)} ${alias} SET ${set} WHERE ${conditions.join(" AND ")}`;
  return write(catalog, rel, source, `${alias}.*`, q, params, wanted, limits);
}

export function deleteStatement(
  catalog: Catalog,
  table: string,
  q: ReadQuery,
  wanted: boolean,
  limits: BuildLimits = DEFAULT_LIMITS,
): Statement {
  const rel = requireRelation(catalog, table);
  const params = new Params();
  const alias = "_t";
  const conditions = rootFilters(rel, alias, q, params);
  requireWhere("DELETE", conditions);
  const source = `DELETE FROM ${qualified(rel.name)} ${alias} WHERE ${conditions.join(" AND ")}`;
  return write(catalog, rel, source, `${alias}.*`, q, params, wanted, limits);
}
