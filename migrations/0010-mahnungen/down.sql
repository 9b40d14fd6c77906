-- Removes the dunning letters; the practice's period and fee columns stay.

DROP INDEX IF EXISTS idx_mahnungen_rechnung_id;
DROP TABLE IF EXISTS mahnungen;
