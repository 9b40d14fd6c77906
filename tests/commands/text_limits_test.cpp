// Every text a command takes has a limit, the page's too (src/records/text_limits.json):
// a longer one is refused in German before the body runs, and nothing is stored.
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/command.hpp"
#include "helpers/documents.hpp"
#include "helpers/store.hpp"
#include "records/billing.hpp"
#include "records/documents.hpp"
#include "records/practice.hpp"
#include "records/text_limits.hpp"

using namespace velmoran;
using namespace velmoran::test;
using Json = nlohmann::json;
using ::testing::HasSubstr;

namespace {

// `n` characters of two bytes each: the limit counts characters, not bytes.
std::string umlauts(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "ä";
  return s;
}

// The limit is read from the table at run time, under a record's name or, for a plain argument, a
// command's. With 200 for NewPatient's name this gives 201 characters in 402 bytes.
std::string over(std::string_view owner, std::string_view key) { return umlauts(records::text_limit(owner, key) + 1); }

// Appends "Record.key" to `out` for each text field the table does not name, and puts the record's
// name into `names`, so that the caller can tell afterwards which records were walked.
template <class R>
void unlimited_fields(std::vector<std::string>& out, std::set<std::string>& names) {
  names.insert(std::string(R::kName));
  json::for_each_field(R::fields(), [&](const auto& f) {
    using M = typename std::remove_cvref_t<decltype(f)>::member_type;
    // Only members that are themselves a string or an optional string are looked at. A text inside
    // a nested record or a list is passed over here, so such a record needs a call of its own.
    if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, std::optional<std::string>>) {
      if (!records::has_text_limit(R::kName, f.key)) out.push_back(std::string(R::kName) + "." + std::string(f.key));
    }
    return true;
  });
}

}  // namespace

// A field missing from the table would fall back to the default: every one is named there,
// but the secrets, which are never kept as sent.
TEST(TextLimits, EveryTextACommandTakesIsNamedInTheTable) {
  // Record fields and plain arguments gather in one list, so a single run reports every gap at
  // once.
  std::vector<std::string> unlimited;
  std::set<std::string> records_checked;
  using namespace records;
  unlimited_fields<NewPatient>(unlimited, records_checked);
  unlimited_fields<NewTherapie>(unlimited, records_checked);
  unlimited_fields<NewTermin>(unlimited, records_checked);
  unlimited_fields<NewTerminabsage>(unlimited, records_checked);
  unlimited_fields<NewSitzung>(unlimited, records_checked);
  unlimited_fields<NewEinwilligung>(unlimited, records_checked);
  unlimited_fields<NewDokument>(unlimited, records_checked);
  unlimited_fields<NewRechnung>(unlimited, records_checked);
  unlimited_fields<UpdateRechnung>(unlimited, records_checked);
  unlimited_fields<NewRechnungsPosition>(unlimited, records_checked);
  unlimited_fields<NewMahnung>(unlimited, records_checked);
  unlimited_fields<NewGoaTarif>(unlimited, records_checked);
  unlimited_fields<NewBegruendung>(unlimited, records_checked);
  unlimited_fields<UpdateTemplate>(unlimited, records_checked);
  unlimited_fields<UpdatePraxisStammdaten>(unlimited, records_checked);
  // These keys are exempt in whichever command takes them, but only as plain arguments: a record
  // field of the same name would still need its limit.
  const std::set<std::string> secrets = {"password", "oldPassword", "newPassword", "recoveryCode"};
  for (const auto& def : commands::catalogue()) {
    for (const auto& a : def.signature.args) {
      // A plain text is looked up under the command's own name, a record's text under the record's
      // name above.
      if ((a.kind == "text" || a.kind == "optional text") && !secrets.contains(a.key) &&
          !records::has_text_limit(def.signature.name, a.key))
        unlimited.push_back(def.signature.name + "." + a.key);
      // A record argument this test does not know would go unchecked here.
      if (!a.kind.empty() && std::isupper(static_cast<unsigned char>(a.kind[0]))) {
        // A kind with a capital first letter is taken as a record's name and must be one of those
        // inserted above. A command with a new record argument fails here until that record gets
        // its own unlimited_fields line.
        EXPECT_TRUE(records_checked.contains(a.kind)) << def.signature.name << " takes " << a.kind;
      }
    }
  }
  // Comparing with an empty list, instead of asking whether it is empty, makes a failure print the
  // missing names.
  EXPECT_EQ(unlimited, std::vector<std::string>{});
}

// Through the real dispatcher against an encrypted store: each overlong field is refused by
// name and limit, the one at its limit is taken, and what was there stays as it was.
TEST(TextLimits, OverlongTextsAreRefusedAndNothingIsStored) {
  TempHome home;
  Json greta = new_patient("Greta Sommer");
  Json long_name = new_patient(over("NewPatient", "name"));
  // Exactly 200 characters but 400 bytes: a limit that counted bytes would refuse this name.
  Json full_name = new_patient(umlauts(records::text_limit("NewPatient", "name")));
  Json therapie = {{"patientId", 1},
                   {"startDatum", "2024-01-10"},
                   {"status", "laufend"},
                   {"notizen", over("NewTherapie", "notizen")}};
  Json termin = {{"datum", "2024-05-10"}, {"uhrzeit", "09:00"}, {"dauer", 50}};
  // A copy, so that `termin` itself stays valid for the call that has to succeed.
  Json long_termin = termin;
  long_termin["notiz"] = over("NewTermin", "notiz");
  Json dokument = {{"patientId", 1},
                   {"betreff", "Bericht"},
                   {"inhalt", over("NewDokument", "inhalt")},
                   {"datum", "2024-05-10"},
                   {"status", "entwurf"}};
  Json praxis = praxis_with({{"praxisname", over("UpdatePraxisStammdaten", "praxisname")},
                             {"inhaber", "I"},
                             {"strasse", "S"},
                             {"plz", "1"},
                             {"ort", "O"}});
  Json tarif = {{"code", "9999"},
                {"beschreibung", over("NewGoaTarif", "beschreibung")},
                {"punktzahl", 10},
                {"gueltigAb", "2024-01-01"}};

  // The limit is written out as a number although over() takes its length from the table. A
  // changed table entry therefore shows up as a different message and fails the test.
  struct Refused {
    std::string line;
    std::string key;
    std::size_t limit;
  };
  const std::vector<Refused> refused = {
      {call("create_patient", {{"patient", long_name}}), "name", 200},
      {call("update_patient", {{"id", 1}, {"patient", long_name}}), "name", 200},
      {call("create_therapie", {{"therapie", therapie}}), "notizen", 10000},
      {call("create_termin", {{"termin", long_termin}}), "notiz", 2000},
      {call("create_terminabsage", {{"absage",
                                     {{"terminId", 1},
                                      {"abgesagtVon", "patient"},
                                      {"kurzfristig", false},
                                      {"grund", over("NewTerminabsage", "grund")}}}}),
       "grund", 2000},
      {call("create_sitzung", {{"sitzung",
                                {{"terminId", 1},
                                 {"therapieId", 1},
                                 {"goaCode", "870"},
                                 {"dokumentation", over("NewSitzung", "dokumentation")}}}}),
       "dokumentation", 200000},
      {call("create_dokument", {{"dokument", dokument}}), "inhalt", 50000},
      {call("save_praxis_stammdaten", {{"stammdaten", praxis}}), "praxisname", 200},
      {call("create_goa_tarif", {{"tarif", tarif}}), "beschreibung", 2000},
      {call("search_patients", {{"query", over("search_patients", "query")}}), "query", 100},
  };
  // The two valid calls go first, because the refused ones refer to id 1. Their replies are r[0]
  // and r[1], so the refused calls answer from r[2] on.
  std::vector<std::string> calls = {call("create_patient", {{"patient", greta}}),
                                    call("create_termin", {{"termin", termin}})};
  for (const auto& r : refused) calls.push_back(r.line);
  calls.push_back(call("create_patient", {{"patient", full_name}}));
  calls.push_back(call("search_patients", {{"query", umlauts(records::text_limit("search_patients", "query"))}}));
  // The reads come last, after every refused call, so they would show anything that one of them
  // had stored.
  calls.push_back(call("get_patients"));
  calls.push_back(call("get_therapien"));
  calls.push_back(call("get_termine"));
  calls.push_back(call("get_sitzungen"));
  calls.push_back(call("get_dokumente"));
  calls.push_back(call("get_praxis_stammdaten"));
  calls.push_back(call("get_goa_tarife"));

  const auto r = run_unlocked(home, calls);
  // Replies are matched to calls by position alone, so a missing one has to stop the test before
  // any indexing.
  ASSERT_EQ(r.size(), calls.size());
  ASSERT_TRUE(r[0].ok && r[1].ok) << r[0].text << r[1].text;
  for (std::size_t i = 0; i < refused.size(); ++i) {
    const auto& reply = r[2 + i];
    const auto& c = refused[i];
    // Only the start of the line is printed: the longest text here, the session's documentation,
    // is 200001 characters.
    ASSERT_FALSE(reply.ok) << c.line.substr(0, 80);
    EXPECT_EQ(reply.value["type"], "Validation") << reply.text.substr(0, 200);
    // The reply names the field's key and both counts in characters, for the patient's name 201
    // sent and 200 allowed.
    EXPECT_EQ(reply.value["details"], "Der Text „" + c.key + "“ ist zu lang: " + std::to_string(c.limit + 1) +
                                          " Zeichen, erlaubt sind höchstens " + std::to_string(c.limit) + ".");
  }
  // Two valid calls and ten refused ones put `at` at 12, the patient whose name is at its limit.
  // The search and the seven reads follow as at + 1 to at + 8, in the order they were pushed.
  std::size_t at = 2 + refused.size();
  EXPECT_TRUE(r[at].ok) << r[at].text.substr(0, 200);  // a name at its limit
  // The longest key finds the longest name.
  ASSERT_TRUE(r[at + 1].ok) << r[at + 1].text.substr(0, 200);
  // A refused name of 201 umlauts, had it been stored, would match this query too and make a
  // second hit.
  ASSERT_EQ(r[at + 1].value.size(), 1u);
  EXPECT_EQ(r[at + 1].value[0]["name"], full_name["name"]);
  const auto& patients = r[at + 2].value;
  ASSERT_EQ(patients.size(), 2u);
  // Greta still has her name, so the refused update_patient did not touch her record.
  EXPECT_EQ(patients[1]["name"], "Greta Sommer");
  EXPECT_EQ(r[at + 3].value.size(), 2u);  // each patient's first therapy, no other
  EXPECT_EQ(r[at + 4].value.size(), 1u);
  // The one appointment is the valid one, and the refused cancellation left nothing on it.
  EXPECT_EQ(r[at + 4].value[0]["absage"], nullptr);
  EXPECT_EQ(r[at + 5].value, Json::array());
  EXPECT_EQ(r[at + 6].value, Json::array());
  // The raw reply is searched, so the overlong name would be found in whichever field it had
  // landed.
  EXPECT_THAT(r[at + 7].text, ::testing::Not(HasSubstr("ää")));
  // Other tariffs may be in the list, so only the refused code is looked for.
  for (const auto& t : r[at + 8].value) EXPECT_NE(t["code"], "9999");
}
