-- Standard reasons for fee multipliers above 2.3, and the reason of each
-- invoice position (the printed text and an optional link to the stored reason).

CREATE TABLE begruendungen (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    text TEXT NOT NULL UNIQUE
);

ALTER TABLE rechnungs_positionen ADD COLUMN begruendung_text TEXT;
ALTER TABLE rechnungs_positionen ADD COLUMN begruendung_id INTEGER REFERENCES begruendungen(id) ON DELETE SET NULL;

INSERT INTO begruendungen (text) VALUES
    ('Erhöhter Zeitaufwand aufgrund komplexer Symptomatik'),
    ('Besondere Schwierigkeit der Behandlung durch komorbide Störungen'),
    ('Überdurchschnittlicher Dokumentationsaufwand'),
    ('Krisenintervention mit erhöhtem zeitlichem Aufwand'),
    ('Behandlung unter erschwerten Umständen (z.B. sprachliche Barrieren)'),
    ('Besonders zeitintensive diagnostische Abklärung');
