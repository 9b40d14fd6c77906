// The constraints, defaults and deletion effects of the schema at version 16.
#include <gtest/gtest.h>

#include "db/migrations.hpp"
#include "store_fixtures.hpp"

namespace velmoran::db {
namespace {

using test::check;
using test::query_int;
using test::query_rows;
using test::query_text;
using SchemaRows = std::vector<std::string>;

// Gives each test a freshly migrated store with a small practice in it. The inserts name no ids,
// so rows are numbered from 1 in the order they stand, and the tests use those numbers directly:
// patient 1 has therapy 1, session 1 and invoice 1, patient 2 has therapy 2, session 2 and invoice
// 2. The dunning, the consent and the document belong to patient 1's side. Inserting or reordering
// rows here shifts the ids the tests expect.
class Schema : public ::testing::Test {
 protected:
  void SetUp() override {
    check(to_latest(conn), "migrate");
    // Parents come before their children, because foreign keys are enforced while the fixture is
    // filled.
    check(conn.exec(R"sql(
      INSERT INTO patients (name, geburtsdatum, strasse, plz, ort) VALUES ('A', '1980-01-01', 'S', '1', 'O');
      INSERT INTO patients (name, geburtsdatum, strasse, plz, ort) VALUES ('B', '1981-01-01', 'S', '1', 'O');
      INSERT INTO termine (datum, uhrzeit) VALUES ('2024-01-01', '10:00');
      INSERT INTO termine (datum, uhrzeit) VALUES ('2024-01-08', '10:00');
      INSERT INTO therapien (patient_id, start_datum, status) VALUES (1, '2024-01-01', 'laufend');
      INSERT INTO therapien (patient_id, start_datum, status) VALUES (2, '2024-01-01', 'laufend');
      INSERT INTO sitzungen (termin_id, therapie_id, goa_code) VALUES (1, 1, '870');
      INSERT INTO sitzungen (termin_id, therapie_id, goa_code) VALUES (2, 2, '870');
      INSERT INTO rechnungen (patient_id, rechnungsnummer, rechnungsdatum, status) VALUES (1, '2024-1', '2024-02-01', 'versendet');
      INSERT INTO rechnungen (patient_id, rechnungsnummer, rechnungsdatum, status) VALUES (2, '2024-2', '2024-02-01', 'versendet');
      INSERT INTO terminabsagen (termin_id, abgesagt_von) VALUES (1, 'patient');
      INSERT INTO mahnungen (rechnung_id, mahnstufe, mahndatum, faellig_bis) VALUES (1, 1, '2024-03-01', '2024-03-15');
      INSERT INTO einwilligungen (patient_id, typ, erteilt_am) VALUES (1, 'dsgvo_basis', '2024-01-01');
      INSERT INTO dokumente (patient_id, betreff, datum) VALUES (1, 'Brief', '2024-01-01');
      INSERT INTO goa_tarife (code, beschreibung, punktzahl, gueltig_ab) VALUES ('870', 'VT', 750, '2013-01-01');
    )sql"),
          "fixture");
  }
  // Declared before the connection, so it exists when the database is opened and is removed only
  // after the connection has closed.
  test::TempDir dir;
  Connection conn = test::open_test_db(dir / "velmoran.db");
};

// Constraint stands for a repeated unique value or a missing foreign-key parent. Sql stands for a
// value outside the allowed words or range and for a required column left out; these are reported
// as ordinary SQL errors.
enum class Outcome { Ok, Constraint, Sql };

// Runs each statement on the fixture and compares the error kind after from_sql_error, so a change
// in the schema or in the conversion of errors shows up here.
TEST_F(Schema, ConstraintsAcceptAndRefuseAsDeclared) {
  struct Case {
    const char* sql;
    Outcome expected;
  };
  // The order matters, since accepted rows stay for the cases after them. The second practice row
  // is refused only because the first went in, and the logo with id 2 is tried before the one that
  // takes id 1. Dunning level 1 is refused as a repeat because the fixture already holds it for
  // invoice 1, while levels 2 and 3 are still free.
  const Case cases[] = {
      // at most one practice row and one logo, id 1
      {"INSERT INTO praxis_stammdaten (praxisname, inhaber, strasse, plz, ort) VALUES ('P', 'I', 'S', '1', 'O')",
       Outcome::Ok},
      {"INSERT INTO praxis_stammdaten (praxisname, inhaber, strasse, plz, ort) VALUES ('P', 'I', 'S', '1', 'O')",
       Outcome::Sql},
      {"INSERT INTO praxis_logo (id, image_data, mime_type, filename) VALUES (2, x'00', 'image/png', 'a.png')",
       Outcome::Sql},
      {"INSERT INTO praxis_logo (image_data, mime_type, filename) VALUES (x'00', 'image/png', 'a.png')", Outcome::Ok},
      // one cancellation per appointment
      {"INSERT INTO terminabsagen (termin_id, abgesagt_von) VALUES (1, 'therapeut')", Outcome::Constraint},
      {"INSERT INTO terminabsagen (termin_id, abgesagt_von) VALUES (2, 'niemand')", Outcome::Sql},
      // dunning levels 1 to 3, each once per invoice
      {"INSERT INTO mahnungen (rechnung_id, mahnstufe, mahndatum, faellig_bis) VALUES (1, 0, 'd', 'd')", Outcome::Sql},
      {"INSERT INTO mahnungen (rechnung_id, mahnstufe, mahndatum, faellig_bis) VALUES (1, 4, 'd', 'd')", Outcome::Sql},
      {"INSERT INTO mahnungen (rechnung_id, mahnstufe, mahndatum, faellig_bis) VALUES (1, 1, 'd', 'd')",
       Outcome::Constraint},
      {"INSERT INTO mahnungen (rechnung_id, mahnstufe, mahndatum, faellig_bis) VALUES (1, 2, 'd', 'd')", Outcome::Ok},
      {"INSERT INTO mahnungen (rechnung_id, mahnstufe, mahndatum, faellig_bis) VALUES (1, 3, 'd', 'd')", Outcome::Ok},
      // one consent of each kind per patient
      {"INSERT INTO einwilligungen (patient_id, typ, erteilt_am) VALUES (1, 'dsgvo_basis', 'd')", Outcome::Constraint},
      {"INSERT INTO einwilligungen (patient_id, typ, erteilt_am) VALUES (2, 'dsgvo_basis', 'd')", Outcome::Ok},
      {"INSERT INTO einwilligungen (patient_id, typ, erteilt_am) VALUES (2, 'werbung', 'd')", Outcome::Sql},
      // one tariff per code and valid-from date
      {"INSERT INTO goa_tarife (code, beschreibung, punktzahl, gueltig_ab) VALUES ('870', 'x', 1, '2013-01-01')",
       Outcome::Constraint},
      {"INSERT INTO goa_tarife (code, beschreibung, punktzahl, gueltig_ab) VALUES ('870', 'x', 1, '2024-01-01')",
       Outcome::Ok},
      // status words
      {"INSERT INTO therapien (patient_id, start_datum, status) VALUES (1, 'd', 'pausiert')", Outcome::Sql},
      {"INSERT INTO rechnungen (patient_id, rechnungsnummer, rechnungsdatum, status) VALUES (1, 'X-1', 'd', 'offen')",
       Outcome::Sql},
      {"INSERT INTO rechnungen (patient_id, rechnungsnummer, rechnungsdatum, status) VALUES (1, 'X-2', 'd', 'gemahnt')",
       Outcome::Ok},
      {"INSERT INTO rechnungen (patient_id, rechnungsnummer, rechnungsdatum, status) VALUES (1, '2024-1', 'd', "
       "'entwurf')",
       Outcome::Constraint},
      {"INSERT INTO dokumente (patient_id, betreff, datum, status) VALUES (1, 'b', 'd', 'versendet')", Outcome::Sql},
      {"INSERT INTO audit_logs (action, table_name) VALUES ('EXPORT', 'patients')", Outcome::Sql},
      {"INSERT INTO begruendungen (text) VALUES ('Überdurchschnittlicher Dokumentationsaufwand')", Outcome::Constraint},
      // a session's tariff code is matched by value, not a foreign key
      {"INSERT INTO sitzungen (termin_id, therapie_id, goa_code) VALUES (2, 1, 'gibt-es-nicht')", Outcome::Ok},
      // foreign keys are enforced
      {"INSERT INTO therapien (patient_id, start_datum, status) VALUES (99, 'd', 'laufend')", Outcome::Constraint},
      {"INSERT INTO rechnungen (patient_id, rechnungsnummer, rechnungsdatum, status) VALUES (99, 'X-3', 'd', "
       "'entwurf')",
       Outcome::Constraint},
      {"INSERT INTO einwilligungen (patient_id, typ, erteilt_am) VALUES (99, 'schweigepflicht', 'd')",
       Outcome::Constraint},
      {"INSERT INTO dokumente (patient_id, betreff, datum) VALUES (99, 'b', 'd')", Outcome::Constraint},
      {"INSERT INTO rechnungs_positionen (rechnung_id, beschreibung, betrag) VALUES (99, 'p', 1.0)",
       Outcome::Constraint},
      {"INSERT INTO rechnungs_positionen (rechnung_id, sitzung_id, beschreibung, betrag) VALUES (1, 99, 'p', 1.0)",
       Outcome::Constraint},
      {"INSERT INTO rechnungs_positionen (rechnung_id, begruendung_id, beschreibung, betrag) VALUES (1, 99, 'p', 1.0)",
       Outcome::Constraint},
      {"INSERT INTO terminabsagen (termin_id, abgesagt_von) VALUES (99, 'patient')", Outcome::Constraint},
      {"INSERT INTO patients (name, geburtsdatum, strasse, plz) VALUES ('C', 'd', 'S', '1')", Outcome::Sql},
  };
  for (const auto& c : cases) {
    auto r = conn.exec(c.sql);
    switch (c.expected) {
      case Outcome::Ok:
        // The text after << is evaluated only when the expectation fails, so error() is read only
        // when there is an error.
        EXPECT_TRUE(r) << c.sql << ": " << r.error().message;
        break;
      case Outcome::Constraint:
        // Must be fatal: going on after an unexpected success would read an error that does not
        // exist.
        ASSERT_FALSE(r) << c.sql;
        EXPECT_EQ(from_sql_error(r.error()).kind(), AppError::Kind::ConstraintViolation)
            << c.sql << ": " << r.error().message;
        break;
      case Outcome::Sql:
        ASSERT_FALSE(r) << c.sql;
        EXPECT_EQ(from_sql_error(r.error()).kind(), AppError::Kind::Sql) << c.sql << ": " << r.error().message;
        break;
    }
  }
}

TEST_F(Schema, DefaultsFillOmittedColumns) {
  // The fixture has no practice row, so one is added here with just its required columns.
  check(conn.exec(
            "INSERT INTO praxis_stammdaten (praxisname, inhaber, strasse, plz, ort) VALUES ('P', 'I', 'S', '1', 'O')"),
        "practice");
  // query_rows joins the columns of a row with | and writes NULL as the word NULL. The fees appear
  // as 0.0, 5.0 and 10.0 because they are stored as reals, while the periods of 14 days are
  // integers.
  EXPECT_EQ(query_rows(conn,
                       "SELECT id, default_steigerungsfaktor, zahlungsfrist_tage, mahnfrist_tage, mahngebuehr_1, "
                       "mahngebuehr_2, mahngebuehr_3, arbeitszeit_start, arbeitszeit_ende FROM praxis_stammdaten"),
            SchemaRows{"1|2.3|14|14|0.0|5.0|10.0|08:00|18:00"});
  // The fixture left out these columns, so what is read back can only be the default. One expected
  // entry also means exactly one row.
  EXPECT_EQ(query_rows(conn, "SELECT status FROM dokumente"), SchemaRows{"entwurf"});
  EXPECT_EQ(query_rows(conn, "SELECT kurzfristig FROM terminabsagen"), SchemaRows{"0"});
  // Both patients took the default, so DISTINCT folds them into a single row; a differing value
  // would add a second.
  EXPECT_EQ(query_rows(conn, "SELECT DISTINCT steigerungsfaktor FROM patients"), SchemaRows{"2.3"});
  EXPECT_EQ(query_rows(conn, "SELECT dauer FROM termine WHERE id = 1"), SchemaRows{"50"});
  EXPECT_EQ(query_rows(conn, "SELECT mahngebuehr FROM mahnungen"), SchemaRows{"0.0"});
  const std::string created = query_text(conn, "SELECT created_at FROM patients WHERE id = 1");
  // The time itself varies, so only the length is checked: 10 characters for the date, a space and
  // 8 for the time make 19.
  EXPECT_EQ(created.size(), 19u) << created;  // YYYY-MM-DD HH:MM:SS

  // An id once given is never given again.
  check(conn.exec("DELETE FROM termine WHERE id = 2"), "delete");
  // Row 2 had the highest id. Plain SQLite numbering would take the highest remaining id plus one
  // and give 2 again; 3 shows that the table remembers ids already used.
  check(conn.exec("INSERT INTO termine (datum, uhrzeit) VALUES ('2024-02-01', '09:00')"), "insert");
  EXPECT_EQ(conn.last_insert_rowid(), 3);
}

// Deletes a patient, a reason and an appointment in turn and checks which rows go with them, which
// stay, and which only lose their reference.
TEST_F(Schema, DeletionsReachWhatTheForeignKeysSay) {
  // Ties patient 2's data to patient 1's: a position on invoice 2 points to session 1, and the new
  // invoice S-1 names invoice 1 as the one it cancels. Deleting patient 1 therefore has to touch
  // rows that must themselves survive. Reason 3 comes from the migrations, not from the fixture.
  check(conn.exec(R"sql(
    INSERT INTO rechnungs_positionen (rechnung_id, sitzung_id, beschreibung, betrag, begruendung_id, begruendung_text)
      VALUES (2, 1, 'foreign session', 1.0, 3, 'Überdurchschnittlicher Dokumentationsaufwand');
    INSERT INTO rechnungen (patient_id, rechnungsnummer, rechnungsdatum, status, storniert_rechnung_id)
      VALUES (2, 'S-1', '2024-02-02', 'entwurf', 1);
  )sql"),
        "fixture");

  check(conn.exec("DELETE FROM patients WHERE id = 1"), "delete patient");
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM therapien WHERE patient_id = 1"), 0);
  // Session 1 goes by way of therapy 1, since its appointment is still there afterwards.
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM sitzungen WHERE id = 1"), 0);
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM rechnungen WHERE patient_id = 1"), 0);
  // Reached in two steps, from patient to invoice to dunning. No filter is needed, because the
  // only dunning belonged to invoice 1.
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM mahnungen"), 0);
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM einwilligungen"), 0);
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM dokumente"), 0);
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM termine"), 2);  // appointments have no patient
  // The cancellation hangs on appointment 1, which was not deleted.
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM terminabsagen"), 1);
  // One entry holding NULL proves two things: the position on patient 2's invoice is still there,
  // and its link to the deleted session was cleared.
  EXPECT_EQ(query_rows(conn, "SELECT sitzung_id FROM rechnungs_positionen"), SchemaRows{"NULL"});
  EXPECT_EQ(query_rows(conn, "SELECT storniert_rechnung_id FROM rechnungen WHERE rechnungsnummer = 'S-1'"),
            SchemaRows{"NULL"});

  // The position carries its own copy of the reason's text, so the invoice keeps its wording when
  // the reason is deleted and only the id becomes NULL.
  check(conn.exec("DELETE FROM begruendungen WHERE id = 3"), "delete reason");
  EXPECT_EQ(query_rows(conn, "SELECT begruendung_id, begruendung_text FROM rechnungs_positionen"),
            SchemaRows{"NULL|Überdurchschnittlicher Dokumentationsaufwand"});

  // Session 2 is the last one left, and its therapy still exists, so the count of 0 is due to the
  // appointment alone.
  check(conn.exec("DELETE FROM termine WHERE id = 2"), "delete appointment");
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM sitzungen"), 0);
}

}  // namespace
}  // namespace velmoran::db
