-- Letters and other documents of a patient.

CREATE TABLE dokumente (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    patient_id INTEGER NOT NULL,
    empfaenger TEXT,
    betreff TEXT NOT NULL,
    inhalt TEXT,
    datum DATE NOT NULL,
    status TEXT NOT NULL DEFAULT 'entwurf' CHECK(status IN ('entwurf', 'fertig')),
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (patient_id) REFERENCES patients(id) ON DELETE CASCADE
);

CREATE INDEX idx_dokumente_patient_id ON dokumente(patient_id);
CREATE INDEX idx_dokumente_datum ON dokumente(datum);
