-- Issued invoices print their live data again.

DROP TABLE rechnung_snapshots;
