-- Fila local e durável de eventos de uso: cada linha é um evento em JSON,
-- enviada ao backend e apagada pelo flush. Nunca é sincronizada.

CREATE TABLE analytics_queue (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    payload TEXT NOT NULL
);
