-- Initial schema: patients, appointments and cancellations, therapies, tariffs,
-- sessions, audit log, invoices with positions, practice data and templates.

CREATE TABLE patients (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    geburtsdatum DATE NOT NULL,
    telefon TEXT,
    email TEXT,
    strasse TEXT NOT NULL,
    plz TEXT NOT NULL,
    ort TEXT NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE termine (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    datum DATE NOT NULL,
    uhrzeit TIME NOT NULL,
    dauer INTEGER DEFAULT 50,
    notiz TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE INDEX idx_termine_datum ON termine(datum);

CREATE TABLE terminabsagen (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    termin_id INTEGER NOT NULL UNIQUE,
    abgesagt_von TEXT NOT NULL CHECK(abgesagt_von IN ('patient', 'therapeut', 'sonstige')),
    kurzfristig INTEGER NOT NULL DEFAULT 0,
    grund TEXT,
    FOREIGN KEY (termin_id) REFERENCES termine(id) ON DELETE CASCADE
);

CREATE INDEX idx_terminabsagen_termin_id ON terminabsagen(termin_id);

CREATE TABLE therapien (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    patient_id INTEGER NOT NULL,
    start_datum DATE NOT NULL,
    end_datum DATE,
    status TEXT NOT NULL CHECK(status IN ('laufend', 'beendet')),
    bewilligte_sitzungen INTEGER,
    diagnose_icd10 TEXT,
    notizen TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (patient_id) REFERENCES patients(id) ON DELETE CASCADE
);

CREATE INDEX idx_therapien_patient_id ON therapien(patient_id);

CREATE TABLE goa_tarife (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT NOT NULL,
    beschreibung TEXT NOT NULL,
    betrag REAL NOT NULL,
    gueltig_ab DATE NOT NULL,
    gueltig_bis DATE,
    steigerungsfaktor REAL DEFAULT 1.0
);

CREATE INDEX idx_goa_tarife_code ON goa_tarife(code);
CREATE INDEX idx_goa_tarife_gueltig_ab ON goa_tarife(gueltig_ab);

CREATE TABLE sitzungen (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    termin_id INTEGER NOT NULL,
    therapie_id INTEGER NOT NULL,
    goa_code TEXT NOT NULL,
    dokumentation TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (termin_id) REFERENCES termine(id) ON DELETE CASCADE,
    FOREIGN KEY (therapie_id) REFERENCES therapien(id) ON DELETE RESTRICT
);

CREATE INDEX idx_sitzungen_termin_id ON sitzungen(termin_id);
CREATE INDEX idx_sitzungen_therapie_id ON sitzungen(therapie_id);
CREATE INDEX idx_sitzungen_goa_code ON sitzungen(goa_code);

CREATE TABLE audit_logs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp DATETIME DEFAULT CURRENT_TIMESTAMP,
    action TEXT NOT NULL CHECK(action IN ('CREATE', 'READ', 'UPDATE', 'DELETE')),
    table_name TEXT NOT NULL,
    record_id INTEGER,
    field_name TEXT,
    old_value TEXT,
    new_value TEXT
);

CREATE INDEX idx_audit_logs_timestamp ON audit_logs(timestamp DESC);
CREATE INDEX idx_audit_logs_table ON audit_logs(table_name, record_id);

CREATE TABLE rechnungen (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    patient_id INTEGER NOT NULL,
    rechnungsnummer TEXT NOT NULL UNIQUE,
    rechnungsdatum DATE NOT NULL,
    status TEXT NOT NULL CHECK(status IN ('entwurf', 'versendet', 'bezahlt', 'gemahnt', 'storniert')),
    zahlungsdatum DATE,
    notizen TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (patient_id) REFERENCES patients(id) ON DELETE CASCADE
);

CREATE INDEX idx_rechnungen_patient_id ON rechnungen(patient_id);
CREATE INDEX idx_rechnungen_rechnungsnummer ON rechnungen(rechnungsnummer);
CREATE INDEX idx_rechnungen_status ON rechnungen(status);

CREATE TABLE rechnungs_positionen (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    rechnung_id INTEGER NOT NULL,
    sitzung_id INTEGER,
    beschreibung TEXT NOT NULL,
    betrag REAL NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (rechnung_id) REFERENCES rechnungen(id) ON DELETE CASCADE,
    FOREIGN KEY (sitzung_id) REFERENCES sitzungen(id) ON DELETE SET NULL
);

CREATE INDEX idx_rechnungs_positionen_rechnung_id ON rechnungs_positionen(rechnung_id);
CREATE INDEX idx_rechnungs_positionen_sitzung_id ON rechnungs_positionen(sitzung_id);

CREATE TABLE praxis_stammdaten (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    praxisname TEXT NOT NULL,
    inhaber TEXT NOT NULL,
    titel TEXT,
    strasse TEXT NOT NULL,
    plz TEXT NOT NULL,
    ort TEXT NOT NULL,
    telefon TEXT,
    email TEXT,
    steuernummer TEXT,
    bank_name TEXT,
    bank_iban TEXT,
    bank_bic TEXT
);

CREATE TABLE templates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE,
    content TEXT NOT NULL
);
