-- The diagnosis text printed on an invoice.

ALTER TABLE rechnungen ADD COLUMN diagnose_text TEXT;
