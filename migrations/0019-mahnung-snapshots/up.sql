-- What a dunning letter prints, frozen with it: its template text, the patient,
-- the practice and the invoice's lines as the letter prints them, as JSON in the
-- program's own record form (the lines in the form of the invoice's frozen copy).
-- Letters written before are frozen from the data they print today: today's
-- template of their level, patient and practice, and the invoice's frozen lines.

CREATE TABLE mahnung_snapshots (
    mahnung_id INTEGER PRIMARY KEY REFERENCES mahnungen(id) ON DELETE CASCADE,
    vorlage TEXT,
    patient TEXT NOT NULL,
    praxis TEXT,
    positionen TEXT NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

INSERT INTO mahnung_snapshots (mahnung_id, vorlage, patient, praxis, positionen)
SELECT m.id,
       (SELECT content FROM templates WHERE name = 'Mahnung' || m.mahnstufe),
       (SELECT json_object('id', p.id, 'name', p.name, 'geburtsdatum', p.geburtsdatum, 'telefon', p.telefon,
                           'email', p.email, 'strasse', p.strasse, 'plz', p.plz, 'ort', p.ort,
                           'steigerungsfaktor', p.steigerungsfaktor)
        FROM patients p WHERE p.id = r.patient_id),
       (SELECT json_object('id', id, 'praxisname', praxisname, 'inhaber', inhaber, 'titel', titel, 'strasse', strasse,
                           'plz', plz, 'ort', ort, 'telefon', telefon, 'email', email, 'steuernummer', steuernummer,
                           'bankName', bank_name, 'bankIban', bank_iban, 'bankBic', bank_bic,
                           'defaultSteigerungsfaktor', COALESCE(default_steigerungsfaktor, 2.3),
                           'zahlungsfristTage', COALESCE(zahlungsfrist_tage, 14),
                           'mahnfristTage', COALESCE(mahnfrist_tage, 14),
                           'mahngebuehr1', COALESCE(mahngebuehr_1, 0.0), 'mahngebuehr2', COALESCE(mahngebuehr_2, 5.0),
                           'mahngebuehr3', COALESCE(mahngebuehr_3, 10.0),
                           'arbeitszeitStart', COALESCE(arbeitszeit_start, '08:00'),
                           'arbeitszeitEnde', COALESCE(arbeitszeit_ende, '18:00'))
        FROM praxis_stammdaten WHERE id = 1),
       COALESCE((SELECT positionen FROM rechnung_snapshots WHERE rechnung_id = r.id),
                (SELECT json_group_array(json(line)) FROM (
                     SELECT json_object('id', rp.id, 'rechnungId', rp.rechnung_id, 'sitzungId', rp.sitzung_id,
                                        'beschreibung', rp.beschreibung, 'einzelbetrag', rp.einzelbetrag,
                                        'steigerungsfaktor', rp.steigerungsfaktor, 'betrag', rp.betrag,
                                        'begruendungText', rp.begruendung_text, 'begruendungId', rp.begruendung_id)
                         AS line
                     FROM rechnungs_positionen rp
                     WHERE rp.rechnung_id = r.id
                     ORDER BY rp.id)))
FROM mahnungen m
INNER JOIN rechnungen r ON m.rechnung_id = r.id;
