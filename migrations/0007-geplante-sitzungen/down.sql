ALTER TABLE therapien RENAME COLUMN geplante_sitzungen TO bewilligte_sitzungen;
