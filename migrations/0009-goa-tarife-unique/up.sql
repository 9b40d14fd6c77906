-- One tariff per code and valid-from date: keep the row with the lowest id of
-- each pair, drop the further duplicates.

PRAGMA foreign_keys = OFF;

CREATE TABLE goa_tarife_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT NOT NULL,
    beschreibung TEXT NOT NULL,
    betrag REAL NOT NULL,
    gueltig_ab DATE NOT NULL,
    gueltig_bis DATE,
    UNIQUE(code, gueltig_ab)
);

INSERT INTO goa_tarife_new (id, code, beschreibung, betrag, gueltig_ab, gueltig_bis)
SELECT id, code, beschreibung, betrag, gueltig_ab, gueltig_bis FROM goa_tarife
WHERE id IN (SELECT MIN(id) FROM goa_tarife GROUP BY code, gueltig_ab);

DROP TABLE goa_tarife;

ALTER TABLE goa_tarife_new RENAME TO goa_tarife;

CREATE INDEX idx_goa_tarife_code ON goa_tarife(code);
CREATE INDEX idx_goa_tarife_gueltig_ab ON goa_tarife(gueltig_ab);

PRAGMA foreign_keys = ON;
