-- Working hours of the practice (the calendar's visible range).

ALTER TABLE praxis_stammdaten ADD COLUMN arbeitszeit_start TEXT DEFAULT '08:00';
ALTER TABLE praxis_stammdaten ADD COLUMN arbeitszeit_ende TEXT DEFAULT '18:00';
