-- The restores' findings go with their tables.
DROP TABLE wiederherstellung_fehlende_nummern;
DROP TABLE wiederherstellungen;
