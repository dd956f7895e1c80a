// Usage events: recorded into a durable local queue without any network, and sent to the
// backend by a single-flight flush in batches.
import { getVersion } from "../platform";
import { useAuthStore } from "./auth";
import { onBackOnline } from "./connectivity";
import { getCurrentOrgId } from "./currentOrg";
import { getDatabase } from "./database";
import { reportError } from "./errors";
import { supabase } from "./supabase";

export const ANALYTICS_QUEUE_MAX = 10_000;
export const ANALYTICS_BATCH = 200;

export type AnalyticsEventType =
  | "app_opened"
  | "song_played"
  | "song_completed"
  | "song_stopped"
  | "culto_started"
  | "download_succeeded"
  | "download_failed";

export interface AnalyticsEvent {
  org_id: string | null;
  user_id: string;
  event_type: AnalyticsEventType;
  song_id: string | null;
  playlist_id: string | null;
  metadata: Record<string, unknown>;
  app_version: string | null;
  platform: "macos" | "windows" | null;
  occurred_at: string;
}

export interface EventDetails {
  songId?: string | null;
  playlistId?: string | null;
  metadata?: Record<string, unknown>;
}

let appVersion: string | null = null;
// Asked once at load; events recorded before the answer (or without one) carry null.
Promise.resolve()
  .then(getVersion)
  .then(
    (version) => {
      appVersion = version;
    },
    () => {},
  );

function platformName(): AnalyticsEvent["platform"] {
  if (typeof navigator === "undefined") return null;
  const agent = navigator.userAgent ?? "";
  if (agent.includes("Mac")) return "macos";
  if (agent.includes("Win")) return "windows";
  return null;
}

export function trackEvent(eventType: AnalyticsEventType, details: EventDetails = {}): void {
  const userId = useAuthStore.getState().user?.id;
  if (!userId) return;
  void enqueueAnalytics({
    org_id: getCurrentOrgId(),
    user_id: userId,
    event_type: eventType,
    song_id: details.songId ?? null,
    playlist_id: details.playlistId ?? null,
    metadata: details.metadata ?? {},
    app_version: appVersion,
    platform: platformName(),
    occurred_at: new Date().toISOString(),
  });
}

export async function enqueueAnalytics(event: AnalyticsEvent): Promise<void> {
  try {
    const db = await getDatabase();
    await db.execute("INSERT INTO analytics_queue (payload) VALUES (?)", [JSON.stringify(event)]);
    await db.execute(
      "DELETE FROM analytics_queue WHERE id NOT IN (SELECT id FROM analytics_queue ORDER BY id DESC LIMIT ?)",
      [ANALYTICS_QUEUE_MAX],
    );
  } catch (error) {
    reportError(error, { feature: "analytics", step: "enqueue" });
  }
}

const deleteIds = (ids: number[]) => `DELETE FROM analytics_queue WHERE id IN (${ids.map(() => "?").join(", ")})`;

let flushing = false;

// Back online: send what was queued while offline.
onBackOnline(() => void flushAnalyticsQueue());

export async function flushAnalyticsQueue(): Promise<void> {
  if (flushing) return;
  flushing = true;
  try {
    await flushOnce();
  } catch (error) {
    reportError(error, { feature: "analytics", step: "flush" });
  } finally {
    flushing = false;
  }
}

async function flushOnce(): Promise<void> {
  const userId = useAuthStore.getState().user?.id;
  if (!userId) return;
  const db = await getDatabase();
  const rows = await db.select<{ id: number; payload: string }[]>(
    "SELECT id, payload FROM analytics_queue ORDER BY id LIMIT ?",
    [ANALYTICS_BATCH],
  );
  if (rows.length === 0) return;

  const batch: { id: number; event: AnalyticsEvent }[] = [];
  const discarded: number[] = [];
  for (const row of rows) {
    const event = parseEvent(row.payload);
    if (event && event.user_id === userId) batch.push({ id: row.id, event });
    else discarded.push(row.id);
  }
  if (discarded.length > 0) {
    await db.execute(deleteIds(discarded), discarded);
    console.log(`[analytics] descartados ${discarded.length} evento(s) órfão(s) (user_id != atual)`);
  }
  if (batch.length === 0) return;

  const outcome: Delivery = { done: [], reported: false };
  try {
    await deliver(batch, outcome);
  } finally {
    // Also when a later insert threw: what was sent must not be sent twice.
    if (outcome.done.length > 0) await db.execute(deleteIds(outcome.done), outcome.done);
  }
}

type QueuedEvent = { id: number; event: AnalyticsEvent };
/** Ids that leave the queue (sent, or refused by the database one by one), and whether a refusal was reported. */
interface Delivery {
  done: number[];
  reported: boolean;
}

/**
 * Inserts the events in queue order. A batch that the database refuses is split in halves until
 * only the refused events are left, and those alone are dropped, so one bad event neither blocks
 * the queue nor takes valid events with it. Anything else (no answer, a gateway failure, an
 * expired token) stops the delivery and keeps the events not yet sent for a later flush.
 */
async function deliver(items: QueuedEvent[], outcome: Delivery): Promise<boolean> {
  const { error } = await supabase.from("analytics_events").insert(items.map((item) => item.event));
  if (!error) {
    outcome.done.push(...items.map((item) => item.id));
    return true;
  }
  const refused = isDatabaseRefusal(error);
  if (!outcome.reported || !refused) reportError(error, { feature: "analytics", step: "flush-insert" });
  outcome.reported = true;
  if (!refused) return false;
  if (items.length === 1) {
    outcome.done.push(items[0].id);
    return true;
  }
  const half = Math.ceil(items.length / 2);
  return (await deliver(items.slice(0, half), outcome)) && deliver(items.slice(half), outcome);
}

function parseEvent(payload: string): AnalyticsEvent | null {
  try {
    const value = JSON.parse(payload) as unknown;
    return value && typeof value === "object" ? (value as AnalyticsEvent) : null;
  } catch {
    return null;
  }
}

/**
 * The database refused the rows themselves (bad data, a broken rule, no right to write them), so
 * sending them again cannot succeed. Time-outs, lack of resources and lost connections carry
 * SQLSTATE codes too, but pass: those rows are kept.
 */
function isDatabaseRefusal(error: { code?: string }): boolean {
  return typeof error.code === "string" && /^(22|23|42)[0-9A-Z]{3}$/.test(error.code);
}
