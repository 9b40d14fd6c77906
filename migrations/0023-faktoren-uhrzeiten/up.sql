-- A factor has two decimals wherever it is typed, stored, priced and printed.
-- Stored factors with more (a patient's, the practice default, a draft's line)
-- are rounded once, half away from zero as cents are (cents()), each change
-- written to the audit log first. A draft's line is priced again at its rounded
-- factor (line_cents()). Issued and cancelled invoices stay as they were issued.
--
-- Times of appointments are stored as HH:MM: "9:00" (blanks around it aside)
-- becomes "09:00" and "09:00:00" "09:00", so that it orders and is read as a
-- time like every other.
-- Appointments are not audited.

INSERT INTO audit_logs (action, table_name, record_id, field_name, old_value, new_value)
SELECT 'UPDATE', 'patients', id, 'steigerungsfaktor', CAST(steigerungsfaktor AS TEXT),
       CAST(cents(steigerungsfaktor) / 100.0 AS TEXT)
FROM patients
WHERE CASE WHEN typeof(steigerungsfaktor) = 'real' THEN cents(steigerungsfaktor) / 100.0 != steigerungsfaktor END
ORDER BY id;

UPDATE patients SET steigerungsfaktor = cents(steigerungsfaktor) / 100.0
WHERE CASE WHEN typeof(steigerungsfaktor) = 'real' THEN cents(steigerungsfaktor) / 100.0 != steigerungsfaktor END;

INSERT INTO audit_logs (action, table_name, record_id, field_name, old_value, new_value)
SELECT 'UPDATE', 'praxis_stammdaten', id, 'default_steigerungsfaktor', CAST(default_steigerungsfaktor AS TEXT),
       CAST(cents(default_steigerungsfaktor) / 100.0 AS TEXT)
FROM praxis_stammdaten
WHERE CASE WHEN typeof(default_steigerungsfaktor) = 'real'
      THEN cents(default_steigerungsfaktor) / 100.0 != default_steigerungsfaktor END
ORDER BY id;

UPDATE praxis_stammdaten SET default_steigerungsfaktor = cents(default_steigerungsfaktor) / 100.0
WHERE CASE WHEN typeof(default_steigerungsfaktor) = 'real'
      THEN cents(default_steigerungsfaktor) / 100.0 != default_steigerungsfaktor END;

CREATE TEMP TABLE faktor_entwuerfe AS
SELECT rp.id, rp.steigerungsfaktor AS alt_faktor, cents(rp.steigerungsfaktor) / 100.0 AS faktor,
       rp.betrag AS alt_betrag,
       COALESCE(line_cents(rp.einzelbetrag, cents(rp.steigerungsfaktor) / 100.0) / 100.0, rp.betrag) AS betrag
FROM rechnungs_positionen rp
INNER JOIN rechnungen r ON r.id = rp.rechnung_id
WHERE r.status = 'entwurf'
  AND CASE WHEN typeof(rp.steigerungsfaktor) = 'real'
      THEN cents(rp.steigerungsfaktor) / 100.0 != rp.steigerungsfaktor END;

INSERT INTO audit_logs (action, table_name, record_id, field_name, old_value, new_value)
SELECT 'UPDATE', 'rechnungs_positionen', id, feld, alt, neu FROM (
  SELECT id, 1 AS n, 'steigerungsfaktor' AS feld, CAST(alt_faktor AS TEXT) AS alt, CAST(faktor AS TEXT) AS neu
  FROM faktor_entwuerfe
  UNION ALL
  SELECT id, 2, 'betrag', CAST(alt_betrag AS TEXT), CAST(betrag AS TEXT)
  FROM faktor_entwuerfe WHERE betrag != alt_betrag
)
ORDER BY id, n;

UPDATE rechnungs_positionen
SET steigerungsfaktor = (SELECT faktor FROM faktor_entwuerfe f WHERE f.id = rechnungs_positionen.id),
    betrag = (SELECT betrag FROM faktor_entwuerfe f WHERE f.id = rechnungs_positionen.id)
WHERE id IN (SELECT id FROM faktor_entwuerfe);

DROP TABLE faktor_entwuerfe;

UPDATE termine SET uhrzeit = substr(trim(uhrzeit), 1, length(trim(uhrzeit)) - 3)
WHERE trim(uhrzeit) GLOB '[0-9]:[0-5][0-9]:[0-5][0-9]' OR trim(uhrzeit) GLOB '[0-2][0-9]:[0-5][0-9]:[0-5][0-9]';
UPDATE termine SET uhrzeit = '0' || trim(uhrzeit) WHERE trim(uhrzeit) GLOB '[0-9]:[0-5][0-9]';
UPDATE termine SET uhrzeit = trim(uhrzeit)
WHERE uhrzeit != trim(uhrzeit) AND (trim(uhrzeit) GLOB '[01][0-9]:[0-5][0-9]' OR trim(uhrzeit) GLOB '2[0-3]:[0-5][0-9]');
