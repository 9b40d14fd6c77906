-- Patients are searched and listed by their stored texts again.
DROP INDEX idx_patients_folded_name;
DROP TRIGGER patients_search_delete;
DROP TRIGGER patients_search_update;
DROP TRIGGER patients_search_insert;
DROP TABLE patients_search;
