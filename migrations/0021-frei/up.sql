-- Keeps the numbers without a gap until the script of this number joins them.
SELECT 1;
