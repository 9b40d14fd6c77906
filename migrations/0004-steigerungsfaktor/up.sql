-- Fee multipliers: a default for the practice, one per patient and one per
-- invoice position; tariffs lose their own multiplier.

ALTER TABLE praxis_stammdaten ADD COLUMN default_steigerungsfaktor REAL DEFAULT 2.3;

ALTER TABLE patients ADD COLUMN steigerungsfaktor REAL NOT NULL DEFAULT 2.3;

ALTER TABLE rechnungs_positionen ADD COLUMN einzelbetrag REAL;
ALTER TABLE rechnungs_positionen ADD COLUMN steigerungsfaktor REAL;

-- Existing positions count as priced at multiplier 1.
UPDATE rechnungs_positionen SET einzelbetrag = betrag, steigerungsfaktor = 1.0 WHERE einzelbetrag IS NULL;

PRAGMA foreign_keys = OFF;

CREATE TABLE goa_tarife_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT NOT NULL,
    beschreibung TEXT NOT NULL,
    betrag REAL NOT NULL,
    gueltig_ab DATE NOT NULL,
    gueltig_bis DATE
);

INSERT INTO goa_tarife_new (id, code, beschreibung, betrag, gueltig_ab, gueltig_bis)
SELECT id, code, beschreibung, betrag, gueltig_ab, gueltig_bis FROM goa_tarife;

DROP TABLE goa_tarife;

ALTER TABLE goa_tarife_new RENAME TO goa_tarife;

CREATE INDEX idx_goa_tarife_code ON goa_tarife(code);
CREATE INDEX idx_goa_tarife_gueltig_ab ON goa_tarife(gueltig_ab);

PRAGMA foreign_keys = ON;
