-- The index is kept by the program's own functions in the schema again.
DROP INDEX idx_patients_folded_name;
DROP TRIGGER patients_search_delete;
DROP TRIGGER patients_search_stale;
DROP TRIGGER patients_search_telefon_update;
DROP TRIGGER patients_search_ort_update;
DROP TRIGGER patients_search_name_update;
DROP TRIGGER patients_search_insert;
DROP TABLE patients_search_pending;
DROP TABLE patients_search_telefon;
DROP TABLE patients_search_ort;
DROP TABLE patients_search_name;
DROP VIEW patients_search_text;
ALTER TABLE patients DROP COLUMN folded_telefon;
ALTER TABLE patients DROP COLUMN folded_ort;
ALTER TABLE patients DROP COLUMN folded_name;

CREATE VIRTUAL TABLE patients_search USING fts5(name, ort, telefon, tokenize = 'trigram');
INSERT INTO patients_search (patients_search, rank) VALUES ('secure-delete', 1);
INSERT INTO patients_search (rowid, name, ort, telefon)
SELECT id, search_fold(name), search_fold(ort), phone_fold(telefon) FROM patients;

CREATE TRIGGER patients_search_insert AFTER INSERT ON patients BEGIN
    INSERT INTO patients_search (rowid, name, ort, telefon)
    VALUES (new.id, search_fold(new.name), search_fold(new.ort), phone_fold(new.telefon));
END;

CREATE TRIGGER patients_search_update AFTER UPDATE OF id, name, ort, telefon ON patients BEGIN
    DELETE FROM patients_search WHERE rowid = old.id;
    INSERT INTO patients_search (rowid, name, ort, telefon)
    VALUES (new.id, search_fold(new.name), search_fold(new.ort), phone_fold(new.telefon));
END;

CREATE TRIGGER patients_search_delete AFTER DELETE ON patients BEGIN
    DELETE FROM patients_search WHERE rowid = old.id;
END;

CREATE INDEX idx_patients_folded_name ON patients (
    search_fold(name), name, geburtsdatum, telefon, email, strasse, plz, ort, steigerungsfaktor
);
