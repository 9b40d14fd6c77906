-- The name index holds each trigram's places again and is rewritten whole at
-- every rename.
DROP TRIGGER patients_search_name_update;
DROP TABLE patients_search_places;
DROP TABLE patients_search_name;
CREATE INDEX IF NOT EXISTS idx_patients_name ON patients(name);

CREATE VIRTUAL TABLE patients_search_name USING fts5(
    folded_name, content = 'patients_search_text', content_rowid = 'id', tokenize = 'trigram', columnsize = 0
);
INSERT INTO patients_search_name (patients_search_name, rank) VALUES ('secure-delete', 1);
INSERT INTO patients_search_name (patients_search_name) VALUES ('rebuild');

CREATE TRIGGER patients_search_name_update AFTER UPDATE OF id, folded_name ON patients
WHEN old.id IS NOT new.id OR old.folded_name IS NOT new.folded_name
BEGIN
    INSERT INTO patients_search_name (patients_search_name, rowid, folded_name)
    VALUES ('delete', old.id, old.folded_name || x'0101');
    INSERT INTO patients_search_name (rowid, folded_name) VALUES (new.id, new.folded_name || x'0101');
END;
