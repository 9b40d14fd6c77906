UPDATE rechnungen
SET status = 'gemahnt'
WHERE status = 'versendet'
AND id IN (SELECT DISTINCT rechnung_id FROM mahnungen);
