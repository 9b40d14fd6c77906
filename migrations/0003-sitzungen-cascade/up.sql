-- Deleting a therapy deletes its sessions: rebuild sitzungen with
-- therapie_id ON DELETE CASCADE. Rows keep their ids, so invoice positions keep
-- naming their sessions.

PRAGMA foreign_keys = OFF;

CREATE TABLE sitzungen_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    termin_id INTEGER NOT NULL,
    therapie_id INTEGER NOT NULL,
    goa_code TEXT NOT NULL,
    dokumentation TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (termin_id) REFERENCES termine(id) ON DELETE CASCADE,
    FOREIGN KEY (therapie_id) REFERENCES therapien(id) ON DELETE CASCADE
);

INSERT INTO sitzungen_new (id, termin_id, therapie_id, goa_code, dokumentation, created_at)
SELECT id, termin_id, therapie_id, goa_code, dokumentation, created_at FROM sitzungen;

DROP TABLE sitzungen;

ALTER TABLE sitzungen_new RENAME TO sitzungen;

CREATE INDEX idx_sitzungen_termin_id ON sitzungen(termin_id);
CREATE INDEX idx_sitzungen_therapie_id ON sitzungen(therapie_id);
CREATE INDEX idx_sitzungen_goa_code ON sitzungen(goa_code);

PRAGMA foreign_keys = ON;
