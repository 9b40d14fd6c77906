-- The number of sessions of a therapy is planned, not approved.

ALTER TABLE therapien RENAME COLUMN bewilligte_sitzungen TO geplante_sitzungen;
