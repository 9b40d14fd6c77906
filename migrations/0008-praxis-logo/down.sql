DROP TABLE IF EXISTS praxis_logo;
