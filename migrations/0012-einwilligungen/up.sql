-- Consents of a patient, one of each kind.

CREATE TABLE einwilligungen (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    patient_id INTEGER NOT NULL,
    typ TEXT NOT NULL CHECK(typ IN ('dsgvo_basis', 'schweigepflicht', 'kontakt_email', 'kontakt_telefon', 'videotelefonie')),
    erteilt_am DATE NOT NULL,
    widerrufen_am DATE,
    notizen TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (patient_id) REFERENCES patients(id) ON DELETE CASCADE,
    UNIQUE(patient_id, typ)
);

CREATE INDEX idx_einwilligungen_patient_id ON einwilligungen(patient_id);
