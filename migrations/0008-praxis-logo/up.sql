-- The practice logo (at most one, id 1).

CREATE TABLE IF NOT EXISTS praxis_logo (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    image_data BLOB NOT NULL,
    mime_type TEXT NOT NULL,
    filename TEXT NOT NULL,
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
