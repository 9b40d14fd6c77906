-- Dunning letters print today's patient, practice and template again.

DROP TABLE mahnung_snapshots;
