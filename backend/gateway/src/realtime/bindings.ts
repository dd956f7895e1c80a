// Subscriptions to row changes ("postgres_changes" bindings) and which change each one wants.
import type { Catalog } from "../catalog.js";
import { EXPOSED_SCHEMA } from "../catalog.js";

export const EVENTS = ["*", "INSERT", "UPDATE", "DELETE"] as const;

export interface Binding {
  id: number;
  event: (typeof EVENTS)[number];
  schema: string;
  table: string;
  /** The filter text as the client sent it, echoed in the join reply. */
  filter?: string;
  match?: { column: string; value: string };
}

export interface Change {
  schema: string;
  table: string;
  type: "INSERT" | "UPDATE" | "DELETE";
  record: Record<string, unknown> | null;
  old_record: Record<string, unknown> | null;
  org_id: string | null;
  commit_timestamp: string;
  truncated: boolean;
}

let nextId = 1;

/** Checks one requested binding against the catalogue; answers it with an id or a reason. */
export function parseBinding(raw: unknown, catalog: Catalog): Binding | string {
  if (typeof raw !== "object" || raw === null) return "a binding must be an object";
  const b = raw as Record<string, unknown>;
  const event = typeof b.event === "string" ? b.event.toUpperCase() : "";
  if (!(EVENTS as readonly string[]).includes(event)) return `unknown event "${String(b.event)}"`;
  if (b.schema !== EXPOSED_SCHEMA) return `schema "${String(b.schema)}" is not available`;
  const rel = typeof b.table === "string" ? catalog.relation(b.table) : undefined;
  if (!rel || rel.kind !== "table") return `table "${String(b.table)}" is not available`;
  const binding: Binding = { id: nextId++, event: event as Binding["event"], schema: EXPOSED_SCHEMA, table: rel.name };
  if (b.filter !== undefined && b.filter !== null && b.filter !== "") {
    if (typeof b.filter !== "string") return "a filter must be text";
    const m = /^([A-Za-z_][A-Za-z0-9_]*)=eq\.(.*)$/s.exec(b.filter);
    if (!m) return `filter "${b.filter}" is not supported (only column=eq.value)`;
    if (!rel.columns.has(m[1])) return `column "${m[1]}" does not exist in "${rel.name}"`;
    binding.filter = b.filter;
    binding.match = { column: m[1], value: m[2] };
  }
  // Echo the event as the client wrote it, so its comparison of the bindings holds.
  binding.event = b.event as Binding["event"];
  return binding;
}

/** Whether a change is one the binding asks for (the row's visibility is checked separately). */
export function wants(binding: Binding, change: Change): boolean {
  if (binding.table !== change.table || binding.schema !== change.schema) return false;
  if (binding.event !== "*" && binding.event.toUpperCase() !== change.type) return false;
  if (!binding.match) return true;
  const row = change.type === "DELETE" ? change.old_record : change.record;
  const value = row?.[binding.match.column];
  return value !== undefined && value !== null && String(value) === binding.match.value;
}
