DROP TABLE IF EXISTS einwilligungen;
