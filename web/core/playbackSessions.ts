// Listening time of the song being played, kept on disk so a crash loses at most the last
// write interval; leftovers are turned into "song_stopped" events at the next boot.
import { trackEvent } from "./analytics";
import { useAuthStore } from "./auth";
import { getDatabase } from "./database";
import { reportError } from "./errors";

export const SESSION_TICK_MS = 15_000;
/** Sessions of this many seconds or fewer are not worth an event. */
const RECOVER_MIN_SECONDS = 5;

interface OpenSession {
  id: number;
  songId: string;
  playlistId: string | null;
  played: number;
}

let open: OpenSession | null = null;
let lastWriteAt = 0;

export async function startPlaybackSession(songId: string, playlistId?: string | null): Promise<void> {
  if (open) await endPlaybackSession();
  const service = playlistId ?? null;
  try {
    const db = await getDatabase();
    const now = new Date().toISOString();
    const result = await db.execute(
      "INSERT INTO playback_sessions (song_id, playlist_id, started_at, last_tick_at, played_seconds) VALUES (?, ?, ?, ?, 0)",
      [songId, service, now, now],
    );
    open = { id: Number(result.lastInsertId ?? 0) || 0, songId, playlistId: service, played: 0 };
    lastWriteAt = Date.now();
  } catch (error) {
    reportError(error, { feature: "analytics", step: "session-start", extras: { songId, playlistId: service } });
  }
}

export async function tickPlaybackSession(position: number): Promise<void> {
  const session = open;
  if (!session) return;
  const seconds = Math.max(0, Math.round(Number.isFinite(position) ? position : 0));
  if (seconds > session.played) session.played = seconds;
  if (Date.now() - lastWriteAt < SESSION_TICK_MS) return;
  lastWriteAt = Date.now();
  try {
    const db = await getDatabase();
    await db.execute("UPDATE playback_sessions SET played_seconds = ?, last_tick_at = ? WHERE id = ?", [
      session.played,
      new Date().toISOString(),
      session.id,
    ]);
  } catch (error) {
    reportError(error, { feature: "analytics", step: "session-tick" });
  }
}

export function getSessionPlayedSeconds(): number {
  return open?.played ?? 0;
}

export async function endPlaybackSession(): Promise<void> {
  const session = open;
  if (!session) return;
  open = null;
  try {
    const db = await getDatabase();
    await db.execute("DELETE FROM playback_sessions WHERE id = ?", [session.id]);
  } catch (error) {
    reportError(error, { feature: "analytics", step: "session-end" });
  }
}

/**
 * Turns sessions left behind by a crash into events. Events are recorded only for a signed-in
 * user, so before the restored user is known the rows are left for a later call.
 */
export async function recoverPlaybackSessions(): Promise<void> {
  if (!useAuthStore.getState().user) return;
  try {
    const db = await getDatabase();
    const rows = await db.select<{ id: number; song_id: string; playlist_id: string | null; played_seconds: number }[]>(
      "SELECT id, song_id, playlist_id, played_seconds FROM playback_sessions",
    );
    if (rows.length === 0) return;
    for (const row of rows) {
      if (row.played_seconds > RECOVER_MIN_SECONDS) {
        trackEvent("song_stopped", {
          songId: row.song_id,
          playlistId: row.playlist_id,
          metadata: { played_seconds: row.played_seconds, recovered: true },
        });
      }
    }
    await db.execute("DELETE FROM playback_sessions");
  } catch (error) {
    reportError(error, { feature: "analytics", step: "session-recover" });
  }
}
