-- Removes the reasons and the two reason columns of invoice positions.

PRAGMA foreign_keys = OFF;

CREATE TABLE rechnungs_positionen_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    rechnung_id INTEGER NOT NULL,
    sitzung_id INTEGER,
    beschreibung TEXT NOT NULL,
    einzelbetrag REAL,
    steigerungsfaktor REAL,
    betrag REAL NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (rechnung_id) REFERENCES rechnungen(id) ON DELETE CASCADE,
    FOREIGN KEY (sitzung_id) REFERENCES sitzungen(id) ON DELETE SET NULL
);

INSERT INTO rechnungs_positionen_new (id, rechnung_id, sitzung_id, beschreibung, einzelbetrag, steigerungsfaktor, betrag, created_at)
SELECT id, rechnung_id, sitzung_id, beschreibung, einzelbetrag, steigerungsfaktor, betrag, created_at FROM rechnungs_positionen;

DROP TABLE rechnungs_positionen;

ALTER TABLE rechnungs_positionen_new RENAME TO rechnungs_positionen;

PRAGMA foreign_keys = ON;

DROP TABLE begruendungen;
