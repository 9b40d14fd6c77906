-- Issued invoices print the current template and notes again; cancellation
-- lines are paired with the cancelled lines by their order.
ALTER TABLE rechnungs_positionen DROP COLUMN storniert_position_id;
ALTER TABLE rechnung_snapshots DROP COLUMN notizen;
ALTER TABLE rechnung_snapshots DROP COLUMN vorlage;
