-- An issued invoice prints the template text and the notes it was issued with.
-- Invoices frozen before keep the template and notes they print today.
ALTER TABLE rechnung_snapshots ADD COLUMN vorlage TEXT;
ALTER TABLE rechnung_snapshots ADD COLUMN notizen TEXT;

UPDATE rechnung_snapshots
SET vorlage = (SELECT content FROM templates WHERE name = 'Rechnung'),
    notizen = (SELECT notizen FROM rechnungen WHERE id = rechnung_snapshots.rechnung_id);

-- Each line of a cancellation invoice names the line it cancels. Lines written
-- before were copied in id order, so the n-th line by id cancels the n-th.
ALTER TABLE rechnungs_positionen ADD COLUMN storniert_position_id INTEGER;

UPDATE rechnungs_positionen AS sp
SET storniert_position_id = (
    SELECT op.id
    FROM rechnungs_positionen AS op
    WHERE op.rechnung_id = (SELECT r.storniert_rechnung_id FROM rechnungen AS r WHERE r.id = sp.rechnung_id)
      AND (SELECT COUNT(*) FROM rechnungs_positionen AS o WHERE o.rechnung_id = op.rechnung_id AND o.id <= op.id)
        = (SELECT COUNT(*) FROM rechnungs_positionen AS s WHERE s.rechnung_id = sp.rechnung_id AND s.id <= sp.id))
WHERE sp.rechnung_id IN (SELECT id FROM rechnungen WHERE storniert_rechnung_id IS NOT NULL);
