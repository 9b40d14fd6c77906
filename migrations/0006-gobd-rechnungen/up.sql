-- Gapless final invoice numbers per year, and cancellation invoices that name
-- the invoice they cancel.

CREATE TABLE rechnungsnummer_counter (
    jahr INTEGER PRIMARY KEY,
    naechste_nummer INTEGER NOT NULL DEFAULT 1
);

ALTER TABLE rechnungen ADD COLUMN storniert_rechnung_id INTEGER REFERENCES rechnungen(id) ON DELETE SET NULL;

CREATE INDEX idx_rechnungen_storniert ON rechnungen(storniert_rechnung_id);

-- Continue after the highest final number of each year already stored
-- (2024-0012 and 2024-12 both count as 12).
INSERT INTO rechnungsnummer_counter (jahr, naechste_nummer)
SELECT CAST(substr(rechnungsnummer, 1, 4) AS INTEGER),
       MAX(CAST(substr(rechnungsnummer, 6) AS INTEGER)) + 1
FROM rechnungen
WHERE rechnungsnummer NOT LIKE 'ENTWURF-%'
  AND rechnungsnummer GLOB '[0-9][0-9][0-9][0-9]-*'
GROUP BY substr(rechnungsnummer, 1, 4);
