-- Patients are found by their folded name, place and phone number (search_fold,
-- phone_fold: the program's own functions) through trigrams, instead of every
-- patient's text being folded and scanned at every key. The rowid is the
-- patient's id; deleted entries leave nothing behind in the index.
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

-- Lists of patients sort by the folded name (ä as a, ß as ss, other letters by
-- their base letter), equal folds by the name's bytes; the index holds every
-- column the list shows, so the whole list is read in its order from it alone.
CREATE INDEX idx_patients_folded_name ON patients (
    search_fold(name), name, geburtsdatum, telefon, email, strasse, plz, ort, steigerungsfaktor
);
