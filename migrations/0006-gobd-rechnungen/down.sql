-- Removes the number counter; storniert_rechnung_id and its index stay.

DROP TABLE IF EXISTS rechnungsnummer_counter;
