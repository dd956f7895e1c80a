-- Espelha a mudança do esquema do backend: cultos passam a ter início e fim
-- (texto ISO 8601 em UTC) e as músicas de um culto ficam em seções.
-- Os ids que o backend geraria são feitos aqui de bytes aleatórios.

ALTER TABLE playlists ADD COLUMN scheduled_at TEXT;
ALTER TABLE playlists ADD COLUMN scheduled_end TEXT;

UPDATE playlists
SET scheduled_at = COALESCE(scheduled_date || 'T09:00:00Z', strftime('%Y-%m-%dT09:00:00Z', 'now')),
    scheduled_end = COALESCE(scheduled_date || 'T11:00:00Z', strftime('%Y-%m-%dT11:00:00Z', 'now'))
WHERE scheduled_at IS NULL;

ALTER TABLE playlists DROP COLUMN scheduled_date;

-- Cada música que estava num culto vira uma seção própria.
CREATE TABLE playlist_songs_new (
    playlist_id TEXT NOT NULL REFERENCES playlists(id) ON DELETE CASCADE,
    section_id TEXT NOT NULL,
    song_id TEXT NOT NULL REFERENCES songs(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    group_id TEXT REFERENCES groups(id) ON DELETE SET NULL,
    section_label TEXT,
    PRIMARY KEY (playlist_id, section_id, song_id)
);

INSERT INTO playlist_songs_new (playlist_id, section_id, song_id, position, group_id, section_label)
SELECT playlist_id,
       lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-' || lower(hex(randomblob(2))) || '-' ||
       lower(hex(randomblob(2))) || '-' || lower(hex(randomblob(6))),
       song_id,
       position,
       NULL,
       NULL
FROM playlist_songs;

DROP TABLE playlist_songs;
ALTER TABLE playlist_songs_new RENAME TO playlist_songs;
