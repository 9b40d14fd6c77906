// Patients through the command harness against a real encrypted database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include "helpers/store.hpp"

using namespace velmoran::test;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

json patient(const std::string& name, std::optional<std::string> telefon = std::nullopt) {
  json p = new_patient(name);
  if (telefon) p["telefon"] = *telefon;
  return p;
}

std::string create(const json& p) { return call("create_patient", {{"patient", p}}); }

std::string utc_today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::vector<std::string> names(const InvokeReply& r) {
  std::vector<std::string> out;
  for (const auto& p : r.value) out.push_back(p["name"].get<std::string>());
  return out;
}

}  // namespace

TEST(Patients, CreateOpensTherapyAndTakesFactorFromPractice) {
  TempHome home;
  const std::string before = utc_today();
  json with_factor = patient("Hans Winter");
  with_factor["steigerungsfaktor"] = 1.8;
  auto r =
      run_unlocked(home, {create(patient("Greta Sommer")), call("get_therapien_by_patient", {{"patientId", 1}}),
                          create(with_factor), call("get_patient", {{"id", 1}}), call("get_patient", {{"id", 2}})});
  ASSERT_TRUE(r[0].ok) << r[0].text;
  EXPECT_EQ(r[0].value, 1);
  ASSERT_TRUE(r[1].ok) << r[1].text;
  ASSERT_EQ(r[1].value.size(), 1u);
  const auto& t = r[1].value[0];
  EXPECT_THAT(t["startDatum"].get<std::string>(), ::testing::AnyOf(before, utc_today()));
  EXPECT_EQ(t["status"], "laufend");
  EXPECT_EQ(t["verwendeteSitzungen"], 0);
  EXPECT_EQ(t["patientName"], "Greta Sommer");
  for (const char* k : {"endDatum", "geplanteSitzungen", "diagnoseIcd10", "notizen"}) EXPECT_TRUE(t[k].is_null()) << k;
  EXPECT_EQ(r[3].value["steigerungsfaktor"], 2.3);  // no practice data
  EXPECT_EQ(r[4].value["steigerungsfaktor"], 1.8);  // sent factor wins
  {
    Store store(home);
    EXPECT_THAT(store.audit(), ElementsAre("CREATE|patients|1|NULL|NULL|NULL", "CREATE|therapien|1|NULL|NULL|NULL",
                                           "CREATE|patients|2|NULL|NULL|NULL", "CREATE|therapien|2|NULL|NULL|NULL"));
    store.exec(
        "INSERT INTO praxis_stammdaten (id, praxisname, inhaber, strasse, plz, ort, default_steigerungsfaktor) "
        "VALUES (1, 'Praxis', 'Inhaber', 'Str', '10115', 'Berlin', 2.5)");
  }
  r = run_unlocked(home, {create(patient("Ida Herbst")), call("get_patient", {{"id", 3}})});
  EXPECT_EQ(r[1].value["steigerungsfaktor"], 2.5);
  {
    Store store(home);
    store.exec("UPDATE praxis_stammdaten SET default_steigerungsfaktor = NULL");
  }
  r = run_unlocked(home, {create(patient("Jan Frost")), call("get_patient", {{"id", 4}})});
  EXPECT_EQ(r[1].value["steigerungsfaktor"], 2.3);
  EXPECT_THAT(log_text(home), HasSubstr("Patient created: id=1, with default therapie_id=1"));
}

// The patient and its default therapy are inserted in one transaction: a failing
// therapy insert leaves no patient behind, so a retry makes exactly one.
TEST(Patients, CreateStoresNothingWhenTheTherapyInsertFails) {
  TempHome home;
  run_unlocked(home, {});
  {
    Store store(home);
    store.exec("CREATE TRIGGER refuse BEFORE INSERT ON therapien BEGIN SELECT RAISE(ABORT, 'therapie refused'); END");
  }
  auto r = run_unlocked(home, {create(patient("Karl Regen")), call("get_patients")});
  EXPECT_EQ(error_of(r[0]).dump(), R"({"details":"therapie refused","type":"Sql"})");
  EXPECT_EQ(r[1].text, "[]");
  {
    Store store(home);
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM patients"), 0);
    EXPECT_TRUE(store.audit().empty());
    store.exec("DROP TRIGGER refuse");
  }
  r = run_unlocked(home, {create(patient("Karl Regen")), call("get_patients")});
  EXPECT_TRUE(r[0].ok) << r[0].text;
  EXPECT_EQ(r[1].value.size(), 1u);
  Store store(home);
  EXPECT_THAT(store.audit(), ElementsAre(HasSubstr("CREATE|patients|"), HasSubstr("CREATE|therapien|")));
}

TEST(Patients, UpdateAuditsChangedFieldsOnly) {
  TempHome home;
  json changed = patient("Lena Nebel");  // telefon cleared
  changed["steigerungsfaktor"] = 3.0;
  json renamed = changed;
  renamed["name"] = "Lena Klar";
  renamed.erase("steigerungsfaktor");
  auto r = run_unlocked(
      home, {create(patient("Lena Nebel", "030 1234567")), call("update_patient", {{"id", 1}, {"patient", changed}}),
             call("update_patient", {{"id", 1}, {"patient", changed}}),
             call("update_patient", {{"id", 1}, {"patient", renamed}}), call("get_patient", {{"id", 1}}),
             call("update_patient", {{"id", 42}, {"patient", renamed}}), call("get_patient", {{"id", 42}})});
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(r[i].text, "null") << i;
  EXPECT_EQ(r[4].value["name"], "Lena Klar");
  EXPECT_TRUE(r[4].value["telefon"].is_null());
  EXPECT_EQ(r[4].value["steigerungsfaktor"], 3.0);  // an absent factor keeps the stored one
  for (int i : {5, 6})
    EXPECT_EQ(error_of(r[i]).dump(), R"({"details":{"entity":"Patient","id":42},"type":"NotFound"})");
  Store store(home);
  EXPECT_THAT(store.lines("SELECT action, field_name, old_value, new_value FROM audit_logs WHERE action = 'UPDATE' "
                          "ORDER BY id"),
              ElementsAre("UPDATE|telefon|030 1234567|NULL", "UPDATE|name|Lena Nebel|Lena Klar"));
  const std::string log = log_text(home);
  EXPECT_THAT(log, HasSubstr("Patient updated: id=1"));
  EXPECT_THAT(log, Not(HasSubstr("Lena")));
}

TEST(Patients, ListAndSearchFollowTheDatabaseRules) {
  TempHome home;
  auto r =
      run_unlocked(home, {create(patient("anna Ost")), create(patient("Zora West")), create(patient("Ärzte Test")),
                          create(patient("Bernd Anker", "0176 5550")), create(patient("100%_Team")),
                          call("get_patients"), call("search_patients", {{"query", "AN"}}),
                          call("search_patients", {{"query", "B_rnd"}}), call("search_patients", {{"query", "%"}}),
                          call("search_patients", {{"query", ""}}), call("search_patients", {{"query", "ärz"}}),
                          call("search_patients", {{"query", "5550"}}), call("search_patients", {{"query", "xyz"}})});
  EXPECT_THAT(names(r[5]), ElementsAre("100%_Team", "anna Ost", "Ärzte Test", "Bernd Anker", "Zora West"));
  EXPECT_THAT(names(r[6]), ElementsAre("anna Ost", "Bernd Anker"));  // case folds
  EXPECT_THAT(names(r[7]), ElementsAre("Bernd Anker"));              // "_" is a wildcard
  EXPECT_EQ(r[8].value.size(), 5u);                                  // "%" too
  EXPECT_EQ(r[9].value, r[5].value);                                 // empty query: all, by name
  EXPECT_THAT(names(r[10]), ElementsAre("Ärzte Test"));              // umlauts fold too
  EXPECT_THAT(names(r[11]), ElementsAre("Bernd Anker"));             // by phone number
  EXPECT_EQ(r[12].text, "[]");
}

// Umlauts and ß fold in every case, on both sides; the place and the phone number are searched too.
TEST(Patients, SearchFoldsGermanLettersAndCoversPlaceAndPhone) {
  TempHome home;
  auto at = [](const std::string& name, const std::string& ort, std::optional<std::string> telefon = std::nullopt) {
    json p = patient(name, std::move(telefon));
    p["ort"] = ort;
    return create(p);
  };
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"özlem", {"Özlem Yıldız"}},
      {"ÖZLEM", {"Özlem Yıldız"}},
      {"ümit", {"Ümit Kaya"}},
      {"ängelika", {"Ängelika Roth"}},
      {"SCHÄFER", {"Jonas Schäfer"}},
      {"schäfer", {"Jonas Schäfer"}},
      {"MÜLLER", {"Eva Müller"}},
      {"müller", {"Eva Müller"}},
      {"WEISS", {"Karl Weiß"}},  // ß folds as "ss"
      {"weiß", {"Karl Weiß"}},
      {"STRAẞ", {"Anne Straßer"}},  // so does the capital ẞ
      {"fürth", {"Eva Müller"}},    // by place
      {"GIESSEN", {"Jonas Schäfer", "Karl Weiß"}},
      {"0911 77", {"Ümit Kaya"}},  // by phone
      {"yıldız", {"Özlem Yıldız"}},
      {"čapek", {"Tomáš Čapek"}},
      {"ÉLODIE", {"Élodie Brun"}},
      {"Ostsee", {}},
  };
  std::vector<std::string> calls = {at("Özlem Yıldız", "Köln"),      at("Ümit Kaya", "Nürnberg", "0911 7788"),
                                    at("Ängelika Roth", "Bonn"),     at("Jonas Schäfer", "Gießen"),
                                    at("Eva Müller", "Fürth"),       at("Karl Weiß", "Giessen"),
                                    at("Anne Straßer", "Passau"),    at("Tomáš Čapek", "Brno"),
                                    at("Élodie Brun", "Saarbrücken")};
  for (const auto& [query, want] : cases) calls.push_back(call("search_patients", {{"query", query}}));
  auto r = run_unlocked(home, calls);
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(names(r[9 + i]), cases[i].second) << cases[i].first << ": " << r[9 + i].text;
}

// A key shorter than a trigram finds what a scan of the folded texts would, also at
// a text's end, in a text of one or two letters and in the phone number.
TEST(Patients, KeysOfOneOrTwoLettersFindEveryPatientThatHoldsThem) {
  TempHome home;
  auto at = [](const std::string& name, const std::string& ort, std::optional<std::string> telefon = std::nullopt) {
    json p = patient(name, std::move(telefon));
    p["ort"] = ort;
    return create(p);
  };
  using Names = std::vector<std::string>;
  const std::vector<std::pair<std::string, Names>> cases = {
      {"r", {"Eva Meier", "Karl Weiß"}},
      {"ER", {"Eva Meier"}},
      {"ß", {"Karl Weiß"}},
      {"ı", {"Eva Meier", "Karl Weiß", "Li", "Özlem Yıldız"}},
      {"li", {"Li"}},
      {"u", {"Eva Meier", "Li"}},
      {"ö", {"Karl Weiß", "Özlem Yıldız"}},
      {"88", {"Eva Meier"}},
      {"8-8", {"Eva Meier"}},
      {"7", {"Eva Meier", "Özlem Yıldız"}},
      {"x", {}},
      {"%", {"Eva Meier", "Karl Weiß", "Li", "Özlem Yıldız"}},
  };
  std::vector<std::string> calls = {at("Eva Meier", "Au", "0711 8-8"), at("Karl Weiß", "Köln"),
                                    at("Özlem Yıldız", "Bonn", "0221 77"), at("Li", "Ulm")};
  for (const auto& [query, want] : cases) calls.push_back(call("search_patients", {{"query", query}}));
  auto r = run_unlocked(home, calls);
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(names(r[4 + i]), cases[i].second) << cases[i].first << ": " << r[4 + i].text;
}

// Only a change of a searched text writes the search index, and only that text's.
TEST(Patients, AWriteOfNoSearchedTextLeavesTheSearchIndexAlone) {
  TempHome home;
  json p = patient("Eva Meier", "0711 88");
  ASSERT_TRUE(run_unlocked(home, {create(p)})[0].ok);
  auto index = [&](const char* text) {
    return Store(home).lines(std::string("SELECT id, hex(block) FROM patients_search_") + text + "_data ORDER BY id");
  };
  auto indexes = [&] { return std::vector{index("name"), index("ort"), index("telefon")}; };
  const auto before = indexes();
  p["email"] = "eva@example.org";
  p["geburtsdatum"] = "1981-02-03";
  p["steigerungsfaktor"] = 3.5;
  p["name"] = "EVA MEIER";  // the same fold
  ASSERT_TRUE(run_unlocked(home, {call("update_patient", {{"id", 1}, {"patient", p}})})[0].ok);
  EXPECT_EQ(indexes(), before);
  EXPECT_EQ(Store(home).count("SELECT count(*) FROM patients_search_pending"), 0);
  p["telefon"] = "0711 89";
  auto r = run_unlocked(
      home, {call("update_patient", {{"id", 1}, {"patient", p}}), call("search_patients", {{"query", "071189"}})});
  const auto after = indexes();
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_NE(after[2], before[2]);
  EXPECT_EQ(names(r[1]), std::vector<std::string>{"EVA MEIER"});
}

// A rename rewrites only the changed part of the name's index entries: after every
// kind of change (an ending, a middle, a letter repeated elsewhere in the name, texts
// beyond plain ASCII, a name too long for the parts) the index is what the names
// would build, the search finds the new name only, and the trigrams the old name
// alone had are erased from the index's pages, as they are when the patient goes.
TEST(Patients, RenamesKeepTheNameIndexAsTheNamesBuildIt) {
  TempHome home;
  const std::string long_name = "Anna " + std::string(100, 'x') + "\xC3\x9F" + std::string(60, 'y');  // 168 letters
  const std::vector<std::pair<std::string, std::string>> renames = {
      // the new name, and a key only the new name holds
      {"Quentin Zxqvw", "zxqv"},     {"Quentin Abel", "n abe"},   // the end changed
      {"Quentin Abel-Berg", "l-be"}, {"Quentin Berg", "n berg"},  // the middle cut
      {"anna anna", "anna a"},       {"anna annb", "annb"},       // "ann" stays though its first place changed
      {"Anna Ånnb", "a annb"},       {"Ἀλέξης Σίσυφος", "σίσυ"},  // beyond ASCII: the whole texts
      {"Ἀλέξης Σίσυφοσ", "φοσ"},     {long_name, "ssyyy"},        // folded longer than the parts reach
      {long_name + "z", "yz"},       {"Quentin Zxqvw", "tin z"}, {"Q", "q"}, {"Quentin", "entin"},
  };
  std::vector<std::string> calls = {create(patient("Quentin Zxqvw")), create(patient("Berta Anker"))};
  for (const auto& [name, key] : renames) {
    calls.push_back(call("update_patient", {{"id", 1}, {"patient", new_patient(name)}}));
    calls.push_back(call("search_patients", {{"query", key}}));
  }
  auto r = run_unlocked(home, calls);
  for (std::size_t i = 0; i < renames.size(); ++i) {
    ASSERT_TRUE(r[2 + 2 * i].ok) << renames[i].first << ": " << r[2 + 2 * i].text;
    EXPECT_EQ(names(r[3 + 2 * i]), std::vector<std::string>{renames[i].first}) << renames[i].second;
  }
  const std::string check =
      "INSERT INTO patients_search_name (patients_search_name, rank) VALUES ('integrity-check', 1)";
  Store(home).exec(check);

  // Blocks of the name index that hold "zxq" or "xqv" (no other trigram of the store
  // begins with z or x then, so both are written whole).
  auto holding = [&] {
    return Store(home).count(
        "SELECT count(*) FROM patients_search_name_data WHERE instr(block, CAST('zxq' AS BLOB)) > 0 "
        "OR instr(block, CAST('xqv' AS BLOB)) > 0");
  };
  ASSERT_TRUE(run_unlocked(home, {create(patient("Quentin Zxqvw"))})[0].ok);
  ASSERT_GT(holding(), 0);
  auto gone = run_unlocked(home, {call("update_patient", {{"id", 3}, {"patient", new_patient("Quentin Abel")}}),
                                  call("update_patient", {{"id", 1}, {"patient", new_patient("Quentin Zxqvw")}}),
                                  call("delete_patient", {{"id", 1}}), call("search_patients", {{"query", "xqv"}}),
                                  call("search_patients", {{"query", "Quentin"}})});
  for (const auto& g : gone) ASSERT_TRUE(g.ok) << g.text;
  EXPECT_EQ(gone[3].text, "[]");
  EXPECT_EQ(names(gone[4]), std::vector<std::string>{"Quentin Abel"});
  EXPECT_EQ(holding(), 0);
  Store(home).exec(check);
}

// The table the page's tests read too: what each query finds, and the order of names.
TEST(Patients, SearchAndOrderFollowTheSharedFoldingTable) {
  const json table =
      json::parse(read_file(std::filesystem::path(VELMORAN_TEST_SOURCE_DIR) / "tests/fixtures/search-fold.json"));
  {
    TempHome home;
    std::vector<std::string> calls;
    for (const auto& p : table["search"]["patients"]) {
      json full = new_patient(p["name"]);
      full["ort"] = p["ort"];
      full["telefon"] = p["telefon"];
      calls.push_back(create(full));
    }
    const auto& queries = table["search"]["queries"];
    for (const auto& q : queries) calls.push_back(call("search_patients", {{"query", q[0]}}));
    // A changed name and phone number are found by their new texts only.
    calls.push_back(call("update_patient", {{"id", 1}, {"patient", new_patient("Jürgen Mühlberg")}}));
    for (const char* q : {"müller", "MUHLB", "022112345"}) calls.push_back(call("search_patients", {{"query", q}}));
    auto r = run_unlocked(home, calls);
    const std::size_t first = table["search"]["patients"].size();
    for (std::size_t i = 0; i < queries.size(); ++i)
      EXPECT_EQ(names(r[first + i]), queries[i][1].get<std::vector<std::string>>())
          << queries[i][0] << ": " << r[first + i].text;
    const std::size_t after = first + queries.size() + 1;
    ASSERT_TRUE(r[after - 1].ok) << r[after - 1].text;
    EXPECT_THAT(names(r[after]), ElementsAre("Mu\u0308ller-Lüdenscheidt"));
    EXPECT_THAT(names(r[after + 1]), ElementsAre("Jürgen Mühlberg"));
    EXPECT_EQ(r[after + 2].text, "[]");
  }
  {
    TempHome home;
    const auto order = table["order"].get<std::vector<std::string>>();
    std::vector<std::string> calls;
    for (std::size_t i = 0; i < order.size(); ++i) calls.push_back(create(patient(order[(i * 7) % order.size()])));
    calls.push_back(call("get_patients"));
    calls.push_back(call("search_patients", {{"query", ""}}));
    calls.push_back(call("delete_patient", {{"id", 1}}));
    calls.push_back(call("search_patients", {{"query", order[0]}}));
    auto r = run_unlocked(home, calls);
    EXPECT_EQ(names(r[order.size()]), order);
    EXPECT_EQ(names(r[order.size() + 1]), order);
    EXPECT_EQ(r[order.size() + 3].text, "[]");  // the deleted patient is gone from the search
  }
}

TEST(Patients, StoredNumberInATextColumnReadsAsText) {
  TempHome home;
  json p = patient("Ole Zahl");
  p["geburtsdatum"] = "19800401";  // a DATE column keeps this as an INTEGER
  auto r = run_unlocked(
      home, {create(p), call("get_patient", {{"id", 1}}), call("update_patient", {{"id", 1}, {"patient", p}})});
  EXPECT_EQ(r[1].value["geburtsdatum"], "19800401");
  EXPECT_EQ(r[2].text, "null");
  Store store(home);
  EXPECT_EQ(store.lines("SELECT typeof(geburtsdatum) FROM patients"), std::vector<std::string>{"integer"});
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM audit_logs WHERE action = 'UPDATE'"), 0);
}

// Patient 1 shares a group appointment with patient 2. Deleting patient 1 removes
// its own appointments, sessions, invoices, letters and consents; the group
// appointment stays with patient 2's session.
TEST(Patients, DeleteRemovesOwnRecordsAndKeepsSharedAppointments) {
  TempHome home;
  auto r = run_unlocked(
      home, {create(patient("Paula Grau")), create(patient("Quirin Blau")), create(patient("Rita Rot")),
             call("create_dokument",
                  {{"dokument",
                    {{"patientId", 1}, {"betreff", "Befund Paula"}, {"datum", "2024-05-01"}, {"status", "entwurf"}}}}),
             call("upsert_einwilligung",
                  {{"einwilligung", {{"patientId", 1}, {"typ", "dsgvo_basis"}, {"erteiltAm", "2024-01-01"}}}})});
  for (const auto& reply : r) ASSERT_TRUE(reply.ok) << reply.text;
  {
    Store store(home);
    store.exec(
        "INSERT INTO termine (id, datum, uhrzeit) VALUES (1, '2024-02-01', '09:00'), (2, '2024-02-02', '10:00'),"
        " (3, '2024-02-03', '11:00'), (4, '2024-02-04', '12:00');"
        // therapies 1, 2, 3 belong to patients 1, 2, 3
        "INSERT INTO sitzungen (id, termin_id, therapie_id, goa_code, dokumentation) VALUES"
        " (1, 1, 1, '870', 'a'), (2, 2, 1, '870', 'b'), (3, 2, 2, '870', 'c'), (4, 3, 2, '870', 'd'),"
        " (5, 4, 3, '870', 'e');"
        "INSERT INTO terminabsagen (termin_id, abgesagt_von) VALUES (1, 'patient');"
        "INSERT INTO rechnungen (id, patient_id, rechnungsnummer, rechnungsdatum, status) VALUES"
        " (1, 1, 'ENTWURF-1', '2024-03-01', 'entwurf'), (2, 1, 'ENTWURF-2', '2024-03-02', 'entwurf');"
        "INSERT INTO rechnungs_positionen (rechnung_id, sitzung_id, beschreibung, betrag) VALUES (1, 1, 'x', 10.0);"
        // patient 3 cannot be deleted: its deletion must leave everything in place
        "CREATE TRIGGER keep_rita BEFORE DELETE ON patients WHEN OLD.id = 3"
        " BEGIN SELECT RAISE(ABORT, 'patient locked'); END;");
  }
  r = run_unlocked(home, {call("get_patient_deletion_summary", {{"id", 1}}), call("delete_patient", {{"id", 1}}),
                          call("get_patient", {{"id", 1}}), call("get_dokumente_by_patient", {{"patientId", 1}}),
                          call("get_einwilligungen_by_patient", {{"patientId", 1}}),
                          call("get_therapien_by_patient", {{"patientId", 2}}), call("delete_patient", {{"id", 3}}),
                          call("delete_patient", {{"id", 99}}), call("get_patient_deletion_summary", {{"id", 99}})});
  EXPECT_EQ(
      r[0].text,
      R"({"therapienCount":1,"sitzungenCount":2,"rechnungenCount":2,"rechnungenVersendetCount":0,"dokumenteCount":1})");
  EXPECT_EQ(r[1].text, "null");
  EXPECT_EQ(error_of(r[2])["type"], "NotFound");
  EXPECT_EQ(r[3].text, "[]");
  EXPECT_EQ(r[4].text, "[]");
  EXPECT_EQ(r[5].value[0]["verwendeteSitzungen"], 2);
  EXPECT_EQ(error_of(r[6]).dump(), R"({"details":"patient locked","type":"Sql"})");
  EXPECT_EQ(r[7].text, "null");
  EXPECT_EQ(
      r[8].text,
      R"({"therapienCount":0,"sitzungenCount":0,"rechnungenCount":0,"rechnungenVersendetCount":0,"dokumenteCount":0})");
  Store store(home);
  EXPECT_THAT(store.lines("SELECT id FROM termine ORDER BY id"), ElementsAre("2", "3", "4"));
  EXPECT_THAT(store.lines("SELECT id, termin_id, dokumentation FROM sitzungen ORDER BY id"),
              ElementsAre("3|2|c", "4|3|d", "5|4|e"));
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM terminabsagen"), 0);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM rechnungen"), 0);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM rechnungs_positionen"), 0);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM patients WHERE id = 3"), 1);
  EXPECT_THAT(
      store.lines("SELECT record_id FROM audit_logs WHERE action = 'DELETE' AND table_name = 'patients' "
                  "ORDER BY id"),
      ElementsAre("1", "99"));  // written after the deletion, also when it finds nothing; a failed one leaves none
  const std::string log = log_text(home);
  EXPECT_THAT(log, HasSubstr("Patient deleted: id=1"));
  EXPECT_THAT(log, HasSubstr("Patient deleted: id=99"));
  for (const char* secret : {"Paula", "Quirin", "Rita", "Befund"}) EXPECT_THAT(log, Not(HasSubstr(secret))) << secret;
}
