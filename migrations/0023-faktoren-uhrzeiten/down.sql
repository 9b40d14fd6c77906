-- Rounded factors, the lines priced at them and times written as HH:MM are
-- valid at every earlier version: they stay.
SELECT 1;
