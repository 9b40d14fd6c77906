-- A renamed patient's name index changes only where the name changed. Its index
-- keeps which trigrams each name holds, not where (detail = none: a pattern is
-- checked against the folded name anyway), so a write deletes the trigrams of the
-- changed part of the old name and inserts those of the new part, as one delete
-- and one insert of those parts: a name's first letters kept, its ending changed,
-- leaves the trigrams of the kept letters where they are. Every deleted trigram is
-- still erased from the index (secure-delete).
DROP TRIGGER patients_search_name_update;
DROP TABLE patients_search_name;

-- The lists read the patients in the order of idx_patients_folded_name; the index by
-- the name alone was one more index that every rename wrote (the patients are
-- counted along idx_patients_id, src/db/migrations.cpp).
DROP INDEX IF EXISTS idx_patients_name;

CREATE VIRTUAL TABLE patients_search_name USING fts5(
    folded_name, content = 'patients_search_text', content_rowid = 'id', tokenize = 'trigram', columnsize = 0,
    detail = none
);
INSERT INTO patients_search_name (patients_search_name, rank) VALUES ('secure-delete', 1);
INSERT INTO patients_search_name (patients_search_name) VALUES ('rebuild');

-- The places of a folded name's letters, for the trigger below (a name is at most
-- 254 letters long there; a longer one is indexed whole).
CREATE TABLE patients_search_places (n INTEGER PRIMARY KEY);
WITH RECURSIVE places (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM places WHERE n < 256)
INSERT INTO patients_search_places (n) SELECT n FROM places;

-- t and u: the old and the new indexed text; p and s: the letters they begin and
-- end with alike; the changed parts run from the letter before the first changed
-- one to the end of the last changed one's trigram: every trigram of the old text
-- that is not in its part lies wholly in the kept letters and is one of the new
-- text's. Only where no kept trigram is also one of the parts' (a trigram repeated
-- in the name) do the parts stand for the whole texts; otherwise, and where the
-- texts are not plain lower-case ASCII (whose trigrams the index may fold to one),
-- the whole old text is deleted and the whole new one inserted. Both ways keep the
-- index's totals those of the whole texts.
CREATE TRIGGER patients_search_name_update AFTER UPDATE OF id, folded_name ON patients
WHEN old.id IS NOT new.id OR old.folded_name IS NOT new.folded_name
BEGIN
    INSERT INTO patients_search_name (patients_search_name, rowid, folded_name)
    SELECT 'delete', old.id, CASE WHEN parts THEN old_part ELSE t END
    FROM (
        SELECT t, u, old_part, new_part, plain AND NOT EXISTS (
                   SELECT 1 FROM patients_search_places
                   WHERE n <= length(u) - 2 AND (n <= p - 2 OR n >= length(u) - s + 1)
                     AND (instr(old_part, substr(u, n, 3)) > 0 OR instr(new_part, substr(u, n, 3)) > 0)
               ) AS parts
        FROM (
            SELECT t, u, plain, p, s, substr(t, max(p - 1, 1), length(t) - s + 3 - max(p - 1, 1)) AS old_part,
                   substr(u, max(p - 1, 1), length(u) - s + 3 - max(p - 1, 1)) AS new_part
            FROM (
                SELECT t, u, plain, p, (
                           SELECT coalesce(min(n) - 1, min(length(t), length(u)) - p) FROM patients_search_places
                           WHERE n <= min(length(t), length(u)) - p
                             AND substr(t, length(t) - n + 1, 1) IS NOT substr(u, length(u) - n + 1, 1)
                       ) AS s
                FROM (
                    SELECT t, u, plain, (
                               SELECT coalesce(min(n) - 1, min(length(t), length(u))) FROM patients_search_places
                               WHERE n <= min(length(t), length(u)) AND substr(t, n, 1) IS NOT substr(u, n, 1)
                           ) AS p
                    FROM (
                        SELECT old.folded_name || x'0101' AS t, new.folded_name || x'0101' AS u,
                               old.id IS new.id AND length(old.folded_name) <= 254 AND length(new.folded_name) <= 254
                               AND old.folded_name NOT GLOB '*[^ -~]*' AND new.folded_name NOT GLOB '*[^ -~]*'
                               AND lower(old.folded_name) = old.folded_name AND lower(new.folded_name) = new.folded_name
                               AS plain
                        LIMIT 1 OFFSET 0
                    )
                    LIMIT 1 OFFSET 0
                )
                LIMIT 1 OFFSET 0
            )
            LIMIT 1 OFFSET 0
        )
    );
    INSERT INTO patients_search_name (rowid, folded_name)
    SELECT new.id, CASE WHEN parts THEN new_part ELSE u END
    FROM (
        SELECT t, u, old_part, new_part, plain AND NOT EXISTS (
                   SELECT 1 FROM patients_search_places
                   WHERE n <= length(u) - 2 AND (n <= p - 2 OR n >= length(u) - s + 1)
                     AND (instr(old_part, substr(u, n, 3)) > 0 OR instr(new_part, substr(u, n, 3)) > 0)
               ) AS parts
        FROM (
            SELECT t, u, plain, p, s, substr(t, max(p - 1, 1), length(t) - s + 3 - max(p - 1, 1)) AS old_part,
                   substr(u, max(p - 1, 1), length(u) - s + 3 - max(p - 1, 1)) AS new_part
            FROM (
                SELECT t, u, plain, p, (
                           SELECT coalesce(min(n) - 1, min(length(t), length(u)) - p) FROM patients_search_places
                           WHERE n <= min(length(t), length(u)) - p
                             AND substr(t, length(t) - n + 1, 1) IS NOT substr(u, length(u) - n + 1, 1)
                       ) AS s
                FROM (
                    SELECT t, u, plain, (
                               SELECT coalesce(min(n) - 1, min(length(t), length(u))) FROM patients_search_places
                               WHERE n <= min(length(t), length(u)) AND substr(t, n, 1) IS NOT substr(u, n, 1)
                           ) AS p
                    FROM (
                        SELECT old.folded_name || x'0101' AS t, new.folded_name || x'0101' AS u,
                               old.id IS new.id AND length(old.folded_name) <= 254 AND length(new.folded_name) <= 254
                               AND old.folded_name NOT GLOB '*[^ -~]*' AND new.folded_name NOT GLOB '*[^ -~]*'
                               AND lower(old.folded_name) = old.folded_name AND lower(new.folded_name) = new.folded_name
                               AS plain
                        LIMIT 1 OFFSET 0
                    )
                    LIMIT 1 OFFSET 0
                )
                LIMIT 1 OFFSET 0
            )
            LIMIT 1 OFFSET 0
        )
    );
END;
