-- What an issued invoice prints, frozen with it: the patient, the practice and
-- the lines with their session's date of treatment and fee code, as JSON in the
-- program's own record form. Invoices issued before are frozen from the data
-- they print today.

CREATE TABLE rechnung_snapshots (
    rechnung_id INTEGER PRIMARY KEY REFERENCES rechnungen(id) ON DELETE CASCADE,
    patient TEXT NOT NULL,
    praxis TEXT,
    positionen TEXT NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TEMP VIEW snapshot_patient AS
SELECT id AS patient_id,
       json_object('id', id, 'name', name, 'geburtsdatum', geburtsdatum, 'telefon', telefon, 'email', email,
                   'strasse', strasse, 'plz', plz, 'ort', ort, 'steigerungsfaktor', steigerungsfaktor) AS daten
FROM patients;

CREATE TEMP VIEW snapshot_praxis AS
SELECT json_object('id', id, 'praxisname', praxisname, 'inhaber', inhaber, 'titel', titel, 'strasse', strasse,
                   'plz', plz, 'ort', ort, 'telefon', telefon, 'email', email, 'steuernummer', steuernummer,
                   'bankName', bank_name, 'bankIban', bank_iban, 'bankBic', bank_bic,
                   'defaultSteigerungsfaktor', COALESCE(default_steigerungsfaktor, 2.3),
                   'zahlungsfristTage', COALESCE(zahlungsfrist_tage, 14), 'mahnfristTage', COALESCE(mahnfrist_tage, 14),
                   'mahngebuehr1', COALESCE(mahngebuehr_1, 0.0), 'mahngebuehr2', COALESCE(mahngebuehr_2, 5.0),
                   'mahngebuehr3', COALESCE(mahngebuehr_3, 10.0),
                   'arbeitszeitStart', COALESCE(arbeitszeit_start, '08:00'),
                   'arbeitszeitEnde', COALESCE(arbeitszeit_ende, '18:00')) AS daten
FROM praxis_stammdaten
WHERE id = 1;

-- Issued invoices: their lines by date of treatment (undated first), then id.
INSERT INTO rechnung_snapshots (rechnung_id, patient, praxis, positionen)
SELECT r.id,
       (SELECT daten FROM snapshot_patient WHERE patient_id = r.patient_id),
       (SELECT daten FROM snapshot_praxis),
       (SELECT json_group_array(json(line)) FROM (
            SELECT json_object('id', rp.id, 'rechnungId', rp.rechnung_id, 'sitzungId', rp.sitzung_id,
                               'beschreibung', rp.beschreibung, 'einzelbetrag', rp.einzelbetrag,
                               'steigerungsfaktor', rp.steigerungsfaktor, 'betrag', rp.betrag,
                               'begruendungText', rp.begruendung_text, 'begruendungId', rp.begruendung_id,
                               'datum', t.datum, 'goaCode', s.goa_code) AS line
            FROM rechnungs_positionen rp
            LEFT JOIN sitzungen s ON rp.sitzung_id = s.id
            LEFT JOIN termine t ON s.termin_id = t.id
            WHERE rp.rechnung_id = r.id
            ORDER BY t.datum, rp.id))
FROM rechnungen r
WHERE r.status != 'entwurf' AND r.storniert_rechnung_id IS NULL;

-- Cancellation invoices: patient and practice as the cancelled invoice prints
-- them, each line with the date and code of the line it cancels (the n-th line
-- by id cancels the n-th), in the cancelled invoice's order.
INSERT INTO rechnung_snapshots (rechnung_id, patient, praxis, positionen)
SELECT r.id,
       COALESCE((SELECT patient FROM rechnung_snapshots WHERE rechnung_id = r.storniert_rechnung_id),
                (SELECT daten FROM snapshot_patient WHERE patient_id = r.patient_id)),
       CASE WHEN EXISTS (SELECT 1 FROM rechnung_snapshots WHERE rechnung_id = r.storniert_rechnung_id)
            THEN (SELECT praxis FROM rechnung_snapshots WHERE rechnung_id = r.storniert_rechnung_id)
            ELSE (SELECT daten FROM snapshot_praxis) END,
       (SELECT json_group_array(json(line)) FROM (
            SELECT json_object('id', sp.id, 'rechnungId', sp.rechnung_id, 'sitzungId', sp.sitzung_id,
                               'beschreibung', sp.beschreibung, 'einzelbetrag', sp.einzelbetrag,
                               'steigerungsfaktor', sp.steigerungsfaktor, 'betrag', sp.betrag,
                               'begruendungText', sp.begruendung_text, 'begruendungId', sp.begruendung_id,
                               'datum', t.datum, 'goaCode', s.goa_code) AS line
            FROM (SELECT *, row_number() OVER (ORDER BY id) AS k
                  FROM rechnungs_positionen WHERE rechnung_id = r.id) sp
            LEFT JOIN (SELECT id, sitzung_id, row_number() OVER (ORDER BY id) AS k
                       FROM rechnungs_positionen WHERE rechnung_id = r.storniert_rechnung_id) op ON op.k = sp.k
            LEFT JOIN sitzungen s ON op.sitzung_id = s.id
            LEFT JOIN termine t ON s.termin_id = t.id
            ORDER BY op.id IS NULL, t.datum, op.id, sp.id))
FROM rechnungen r
WHERE r.status != 'entwurf' AND r.storniert_rechnung_id IS NOT NULL;

DROP VIEW snapshot_patient;
DROP VIEW snapshot_praxis;
