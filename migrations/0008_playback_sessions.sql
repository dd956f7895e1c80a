-- Tempo de escuta da música em reprodução, gravado a cada 15 segundos para
-- sobreviver a travamentos; linhas que sobram na partida são sessões órfãs.
-- Só local, nunca sincronizada.

CREATE TABLE IF NOT EXISTS playback_sessions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    song_id TEXT NOT NULL,
    playlist_id TEXT,
    started_at TEXT NOT NULL,
    last_tick_at TEXT NOT NULL,
    played_seconds INTEGER NOT NULL DEFAULT 0
);
