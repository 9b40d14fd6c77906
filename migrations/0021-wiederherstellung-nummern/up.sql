-- What a restore found out about the invoice numbers the store it replaced had
-- given out, kept inside the restored store (a file beside it could be lost or
-- changed): its counters were raised above them before it went live, and the
-- numbers it lacks stay listed here, also once the user has confirmed them.
-- ersetzte_nummern: 'gelesen' the replaced store was read; 'offen' it could not
-- be read and its safety copy is checked at the next unlock; 'unbekannt'
-- neither could be read.
CREATE TABLE wiederherstellungen (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    wiederhergestellt_am TEXT NOT NULL,
    ersetzte_nummern TEXT NOT NULL CHECK (ersetzte_nummern IN ('gelesen', 'offen', 'unbekannt')),
    sicherheitskopie TEXT,
    bestaetigt_am TEXT
);

CREATE TABLE wiederherstellung_fehlende_nummern (
    wiederherstellung_id INTEGER NOT NULL REFERENCES wiederherstellungen(id) ON DELETE CASCADE,
    rechnungsnummer TEXT NOT NULL,
    PRIMARY KEY (wiederherstellung_id, rechnungsnummer)
);
