-- Dunning letters in three levels, and the practice's payment and dunning
-- periods and fees.

CREATE TABLE mahnungen (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    rechnung_id INTEGER NOT NULL,
    mahnstufe INTEGER NOT NULL CHECK(mahnstufe IN (1, 2, 3)),
    mahndatum DATE NOT NULL,
    faellig_bis DATE NOT NULL,
    mahngebuehr REAL DEFAULT 0.0,
    notizen TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (rechnung_id) REFERENCES rechnungen(id) ON DELETE CASCADE,
    UNIQUE(rechnung_id, mahnstufe)
);

CREATE INDEX idx_mahnungen_rechnung_id ON mahnungen(rechnung_id);

ALTER TABLE praxis_stammdaten ADD COLUMN zahlungsfrist_tage INTEGER DEFAULT 14;
ALTER TABLE praxis_stammdaten ADD COLUMN mahnfrist_tage INTEGER DEFAULT 14;
ALTER TABLE praxis_stammdaten ADD COLUMN mahngebuehr_1 REAL DEFAULT 0.0;
ALTER TABLE praxis_stammdaten ADD COLUMN mahngebuehr_2 REAL DEFAULT 5.0;
ALTER TABLE praxis_stammdaten ADD COLUMN mahngebuehr_3 REAL DEFAULT 10.0;
