// Remote procedure calls: a function of the exposed schema called by name with named arguments.
import type { Catalog, DbFunction } from "../catalog.js";
import { EXPOSED_SCHEMA } from "../catalog.js";
import { HttpError } from "../http.js";
import { ident, Params, qualified, type Statement } from "./sql.js";

function notFound(name: string, keys: string[]): HttpError {
  return new HttpError(404, {
    code: "PGRST202",
    message: `Could not find the function ${EXPOSED_SCHEMA}.${name}(${keys.join(", ")}) in the schema cache`,
    details: null,
    hint: null,
  });
}

function pickOverload(candidates: DbFunction[] | undefined, name: string, keys: string[]): DbFunction {
  const fn = candidates?.find(
    (f) =>
      keys.every((k) => f.args.some((a) => a.name === k)) && f.args.every((a) => a.hasDefault || keys.includes(a.name)),
  );
  if (!fn) throw notFound(name, keys);
  return fn;
}

/** A JSON argument value as the text or array the database driver binds. */
function bindValue(type: string, value: unknown): unknown {
  if (value === null || value === undefined) return null;
  if (type === "json" || type === "jsonb") return JSON.stringify(value);
  if (Array.isArray(value) && type.endsWith("[]")) return value;
  if (typeof value === "object") return JSON.stringify(value);
  return String(value);
}

export interface RpcStatement extends Statement {
  returnsVoid: boolean;
}

export function rpcStatement(catalog: Catalog, name: string, args: Record<string, unknown>): RpcStatement {
  const keys = Object.keys(args);
  const fn = pickOverload(catalog.functions.get(name), name, keys);
  const params = new Params();
  // Argument types come from the catalogue, never from the request.
  const call = `${qualified(fn.name)}(${fn.args
    .filter((a) => keys.includes(a.name))
    .map((a) => `${ident(a.name)} := ${params.add(bindValue(a.type, args[a.name]))}::${a.type}`)
    .join(", ")})`;
  if (fn.returnType === "void") return { text: `SELECT ${call}`, values: params.values, returnsVoid: true };
  const text = fn.returnsSet
    ? `SELECT coalesce(json_agg(_r), '[]'::json)::text AS body, count(_r) AS n FROM ${call} _r`
    : `SELECT to_json(${call})::text AS body, 1 AS n`;
  return { text, values: params.values, returnsVoid: false };
}
