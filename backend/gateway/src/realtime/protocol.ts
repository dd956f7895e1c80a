// Frames of the Phoenix channel protocol: version 1.0.0 sends objects,
// version 2.0.0 sends arrays [join_ref, ref, topic, event, payload].
export interface Message {
  join_ref: string | null;
  ref: string | null;
  topic: string;
  event: string;
  payload: Record<string, unknown>;
}

export type Vsn = "1.0.0" | "2.0.0";

export function decode(text: string, vsn: Vsn): Message | undefined {
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return undefined;
  }
  if (vsn === "2.0.0") {
    if (!Array.isArray(raw) || raw.length !== 5) return undefined;
    const [join_ref, ref, topic, event, payload] = raw;
    if (typeof topic !== "string" || typeof event !== "string") return undefined;
    return {
      join_ref: join_ref ?? null,
      ref: ref ?? null,
      topic,
      event,
      payload: typeof payload === "object" && payload ? payload : {},
    };
  }
  if (typeof raw !== "object" || raw === null) return undefined;
  const m = raw as Partial<Message>;
  if (typeof m.topic !== "string" || typeof m.event !== "string") return undefined;
  return { join_ref: m.join_ref ?? null, ref: m.ref ?? null, topic: m.topic, event: m.event, payload: m.payload ?? {} };
}

export function encode(m: Message, vsn: Vsn): string {
  return JSON.stringify(vsn === "2.0.0" ? [m.join_ref, m.ref, m.topic, m.event, m.payload] : m);
}
