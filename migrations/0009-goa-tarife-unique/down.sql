-- Removes the unique constraint on (code, gueltig_ab).

PRAGMA foreign_keys = OFF;

CREATE TABLE goa_tarife_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT NOT NULL,
    beschreibung TEXT NOT NULL,
    betrag REAL NOT NULL,
    gueltig_ab DATE NOT NULL,
    gueltig_bis DATE
);

INSERT INTO goa_tarife_new SELECT * FROM goa_tarife;

DROP TABLE goa_tarife;

ALTER TABLE goa_tarife_new RENAME TO goa_tarife;

CREATE INDEX idx_goa_tarife_code ON goa_tarife(code);
CREATE INDEX idx_goa_tarife_gueltig_ab ON goa_tarife(gueltig_ab);

PRAGMA foreign_keys = ON;
