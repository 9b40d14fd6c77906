-- 'gemahnt' is no longer stored: a sent invoice with dunning letters is
-- reported as 'gemahnt' when it is read.

UPDATE rechnungen SET status = 'versendet' WHERE status = 'gemahnt';
