-- The search index holds only what a standard SQLCipher build can keep up: the
-- program writes each patient's folded name, place and phone number into the
-- patient's row (search_fold and phone_fold run here, as this script runs, and in
-- the program's writes, never in the schema), and plain triggers carry those
-- columns into the trigram indexes, one for each text, so that a write touches
-- only the index of a text it changes. A patient that another program writes or
-- renames is noted in patients_search_pending; the program folds it at its next
-- unlock.
DROP TRIGGER patients_search_insert;
DROP TRIGGER patients_search_update;
DROP TRIGGER patients_search_delete;
DROP INDEX idx_patients_folded_name;
DROP TABLE patients_search;

ALTER TABLE patients ADD COLUMN folded_name TEXT;
ALTER TABLE patients ADD COLUMN folded_ort TEXT;
ALTER TABLE patients ADD COLUMN folded_telefon TEXT;
UPDATE patients SET folded_name = search_fold(name), folded_ort = search_fold(ort), folded_telefon = phone_fold(telefon);

-- Each indexed text ends in two bytes 0x01, so every letter of it begins a
-- trigram and a key of one or two letters is found among the trigrams it begins.
CREATE VIEW patients_search_text AS
SELECT id, folded_name || x'0101' AS folded_name, folded_ort || x'0101' AS folded_ort,
       folded_telefon || x'0101' AS folded_telefon
FROM patients;

-- Deleted entries leave nothing behind in the indexes; nothing is ranked, so no
-- entry sizes are kept.
CREATE VIRTUAL TABLE patients_search_name USING fts5(
    folded_name, content = 'patients_search_text', content_rowid = 'id', tokenize = 'trigram', columnsize = 0
);
INSERT INTO patients_search_name (patients_search_name, rank) VALUES ('secure-delete', 1);
INSERT INTO patients_search_name (patients_search_name) VALUES ('rebuild');

CREATE VIRTUAL TABLE patients_search_ort USING fts5(
    folded_ort, content = 'patients_search_text', content_rowid = 'id', tokenize = 'trigram', columnsize = 0
);
INSERT INTO patients_search_ort (patients_search_ort, rank) VALUES ('secure-delete', 1);
INSERT INTO patients_search_ort (patients_search_ort) VALUES ('rebuild');

CREATE VIRTUAL TABLE patients_search_telefon USING fts5(
    folded_telefon, content = 'patients_search_text', content_rowid = 'id', tokenize = 'trigram', columnsize = 0
);
INSERT INTO patients_search_telefon (patients_search_telefon, rank) VALUES ('secure-delete', 1);
INSERT INTO patients_search_telefon (patients_search_telefon) VALUES ('rebuild');

CREATE TABLE patients_search_pending (id INTEGER PRIMARY KEY);

CREATE TRIGGER patients_search_insert AFTER INSERT ON patients BEGIN
    INSERT INTO patients_search_name (rowid, folded_name) VALUES (new.id, new.folded_name || x'0101');
    INSERT INTO patients_search_ort (rowid, folded_ort) VALUES (new.id, new.folded_ort || x'0101');
    INSERT INTO patients_search_telefon (rowid, folded_telefon) VALUES (new.id, new.folded_telefon || x'0101');
    INSERT OR IGNORE INTO patients_search_pending (id) SELECT new.id WHERE new.folded_name IS NULL;
END;

-- Only a write that changes a folded text touches that text's index.
CREATE TRIGGER patients_search_name_update AFTER UPDATE OF id, folded_name ON patients
WHEN old.id IS NOT new.id OR old.folded_name IS NOT new.folded_name
BEGIN
    INSERT INTO patients_search_name (patients_search_name, rowid, folded_name)
    VALUES ('delete', old.id, old.folded_name || x'0101');
    INSERT INTO patients_search_name (rowid, folded_name) VALUES (new.id, new.folded_name || x'0101');
END;

CREATE TRIGGER patients_search_ort_update AFTER UPDATE OF id, folded_ort ON patients
WHEN old.id IS NOT new.id OR old.folded_ort IS NOT new.folded_ort
BEGIN
    INSERT INTO patients_search_ort (patients_search_ort, rowid, folded_ort)
    VALUES ('delete', old.id, old.folded_ort || x'0101');
    INSERT INTO patients_search_ort (rowid, folded_ort) VALUES (new.id, new.folded_ort || x'0101');
END;

CREATE TRIGGER patients_search_telefon_update AFTER UPDATE OF id, folded_telefon ON patients
WHEN old.id IS NOT new.id OR old.folded_telefon IS NOT new.folded_telefon
BEGIN
    INSERT INTO patients_search_telefon (patients_search_telefon, rowid, folded_telefon)
    VALUES ('delete', old.id, old.folded_telefon || x'0101');
    INSERT INTO patients_search_telefon (rowid, folded_telefon) VALUES (new.id, new.folded_telefon || x'0101');
END;

-- A searched text changed while its fold stayed: written without the program, or
-- by the program where the fold is the same (the program then clears the note).
CREATE TRIGGER patients_search_stale AFTER UPDATE OF id, name, ort, telefon ON patients
WHEN (old.id IS NOT new.id OR old.name IS NOT new.name OR old.ort IS NOT new.ort OR old.telefon IS NOT new.telefon)
    AND old.folded_name IS new.folded_name AND old.folded_ort IS new.folded_ort
    AND old.folded_telefon IS new.folded_telefon
BEGIN
    INSERT OR IGNORE INTO patients_search_pending (id) VALUES (new.id);
END;

CREATE TRIGGER patients_search_delete AFTER DELETE ON patients BEGIN
    INSERT INTO patients_search_name (patients_search_name, rowid, folded_name)
    VALUES ('delete', old.id, old.folded_name || x'0101');
    INSERT INTO patients_search_ort (patients_search_ort, rowid, folded_ort)
    VALUES ('delete', old.id, old.folded_ort || x'0101');
    INSERT INTO patients_search_telefon (patients_search_telefon, rowid, folded_telefon)
    VALUES ('delete', old.id, old.folded_telefon || x'0101');
    DELETE FROM patients_search_pending WHERE id = old.id;
END;

-- Lists of patients sort by the folded name (ä as a, ß as ss, other letters by
-- their base letter), equal folds by the name's bytes; the index holds every
-- column the list shows, so the whole list is read in its order from it alone.
-- A patient not folded yet comes first until it is.
CREATE INDEX idx_patients_folded_name ON patients (
    folded_name, name, geburtsdatum, telefon, email, strasse, plz, ort, steigerungsfaktor
);
