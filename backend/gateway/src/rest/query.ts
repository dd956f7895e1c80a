// Parses the query-string language of the REST service into a small tree.
// Only shapes the client sends are understood; anything else is a clear 400.
import { HttpError } from "../http.js";

export type SelectItem =
  | { kind: "star" }
  | { kind: "column"; name: string; alias?: string }
  | { kind: "embed"; relation: string; alias?: string; inner: boolean; hint?: string; items: SelectItem[] };

export const OPERATORS = ["eq", "gt", "gte", "in"] as const;
export type Operator = (typeof OPERATORS)[number];

export interface Filter {
  path: string[];
  column: string;
  op: Operator;
  value: string | string[];
}
export interface Order {
  column: string;
  desc: boolean;
  nulls?: "first" | "last";
}

export interface ReadQuery {
  select: SelectItem[];
  filters: Filter[];
  order: Order[];
  limit?: number;
  offset?: number;
  columns?: string[];
}

const RESERVED = new Set(["select", "order", "limit", "offset", "columns"]);

/** Embeddings inside embeddings, and items of a whole select list, a request may ask for. */
export const MAX_EMBED_DEPTH = 8;
export const MAX_SELECT_ITEMS = 200;

export function parseError(message: string, details: string | null = null): HttpError {
  return new HttpError(400, { code: "PGRST100", message, details, hint: null });
}

/** Splits on commas that are outside parentheses and double quotes; nesting deeper than `maxDepth` is refused. */
function splitTopLevel(text: string, maxDepth = Infinity): string[] {
  const parts: string[] = [];
  let depth = 0;
  let quoted = false;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (ch === '"') quoted = !quoted;
    else if (!quoted && ch === "(") {
      if (++depth > maxDepth) {
        throw parseError(`failed to parse select parameter`, `embeddings nest at most ${MAX_EMBED_DEPTH} levels deep`);
      }
    } else if (!quoted && ch === ")") {
      depth--;
      if (depth < 0) throw parseError(`failed to parse select parameter (${text})`, 'unexpected ")"');
    } else if (!quoted && depth === 0 && ch === ",") {
      parts.push(text.slice(start, i));
      start = i + 1;
    }
  }
  if (depth !== 0 || quoted)
    throw parseError(`failed to parse select parameter (${text})`, "unbalanced parentheses or quotes");
  parts.push(text.slice(start));
  return parts;
}

const NAME = /^[A-Za-z_][A-Za-z0-9_]*$/;

function checkName(name: string, what: string): string {
  if (!NAME.test(name)) throw parseError(`failed to parse ${what} (${name})`, "unexpected characters in a name");
  return name;
}

/** Parses a select list; its depth is checked in the first pass over the whole text, before any recursion. */
export function parseSelect(text: string): SelectItem[] {
  const items = parseSelectLevel(text, MAX_EMBED_DEPTH);
  if (countItems(items) > MAX_SELECT_ITEMS) {
    throw parseError("failed to parse select parameter", `a select list has at most ${MAX_SELECT_ITEMS} items`);
  }
  return items;
}

function countItems(items: SelectItem[]): number {
  return items.reduce((n, item) => n + 1 + (item.kind === "embed" ? countItems(item.items) : 0), 0);
}

function parseSelectLevel(text: string, maxDepth: number): SelectItem[] {
  if (text.trim() === "") return [{ kind: "star" }];
  return splitTopLevel(text, maxDepth).map((raw) => {
    const item = raw.trim();
    if (item === "*") return { kind: "star" } as const;
    let alias: string | undefined;
    let rest = item;
    const colon = item.indexOf(":");
    const paren = item.indexOf("(");
    if (colon > 0 && (paren < 0 || colon < paren) && item[colon + 1] !== ":") {
      alias = checkName(item.slice(0, colon), "select parameter");
      rest = item.slice(colon + 1);
    }
    if (paren >= 0) {
      if (!rest.endsWith(")")) throw parseError(`failed to parse select parameter (${item})`);
      const open = rest.indexOf("(");
      const head = rest.slice(0, open).split("!");
      const relation = checkName(head[0], "select parameter");
      let inner = false;
      let hint: string | undefined;
      for (const mod of head.slice(1)) {
        if (mod === "inner") inner = true;
        else if (mod === "left") inner = false;
        else hint = checkName(mod, "select parameter");
      }
      return {
        kind: "embed",
        relation,
        alias,
        inner,
        hint,
        items: parseSelectLevel(rest.slice(open + 1, -1), maxDepth - 1),
      } as const;
    }
    return { kind: "column", name: checkName(rest, "select parameter"), alias } as const;
  });
}

/** Parses a list value "(a,b,\"c,d\")" of the `in` operator. */
function parseList(text: string): string[] {
  if (!text.startsWith("(") || !text.endsWith(")"))
    throw parseError(`failed to parse filter (in.${text})`, "a list must be enclosed in parentheses");
  const body = text.slice(1, -1);
  if (body === "") return [];
  return splitTopLevel(body).map((v) =>
    v.length >= 2 && v.startsWith('"') && v.endsWith('"') ? v.slice(1, -1).replace(/\\(.)/g, "$1") : v,
  );
}

export function parseFilter(key: string, raw: string): Filter {
  const path = key.split(".");
  path.forEach((p) => checkName(p, "filter"));
  const column = path.pop()!;
  const dot = raw.indexOf(".");
  const op = dot < 0 ? raw : raw.slice(0, dot);
  if (!(OPERATORS as readonly string[]).includes(op)) {
    throw parseError(`failed to parse filter (${raw})`, `unknown or unsupported operator "${op}"`);
  }
  const valueText = raw.slice(dot + 1);
  const value = op === "in" ? parseList(valueText) : valueText;
  return { path, column, op: op as Operator, value };
}

export function parseOrder(text: string): Order[] {
  return text.split(",").map((term) => {
    const [column, ...mods] = term.split(".");
    checkName(column, "order");
    const order: Order = { column, desc: false };
    for (const m of mods) {
      if (m === "asc") order.desc = false;
      else if (m === "desc") order.desc = true;
      else if (m === "nullsfirst") order.nulls = "first";
      else if (m === "nullslast") order.nulls = "last";
      else throw parseError(`failed to parse order (${term})`, `unknown modifier "${m}"`);
    }
    return order;
  });
}

function parseCount(name: string, text: string): number {
  if (!/^\d{1,9}$/.test(text)) throw parseError(`failed to parse ${name} (${text})`, "expected a non-negative integer");
  return Number(text);
}

/** Column list of an insert: `"a","b"` or `a,b`. */
export function parseColumns(text: string): string[] {
  return text.split(",").map((c) => checkName(c.trim().replace(/^"(.*)"$/, "$1"), "columns"));
}

export function parseQuery(params: URLSearchParams): ReadQuery {
  const q: ReadQuery = { select: [{ kind: "star" }], filters: [], order: [] };
  for (const [key, value] of params) {
    if (key === "select") q.select = parseSelect(value);
    else if (key === "order") q.order = parseOrder(value);
    else if (key === "limit") q.limit = parseCount("limit", value);
    else if (key === "offset") q.offset = parseCount("offset", value);
    else if (key === "columns") q.columns = parseColumns(value);
    else if (!RESERVED.has(key)) q.filters.push(parseFilter(key, value));
  }
  return q;
}
