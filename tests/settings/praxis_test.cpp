// The practice's master data through the command harness against a real
// encrypted database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helpers/documents.hpp"
#include "helpers/store.hpp"

using namespace velmoran::test;
using nlohmann::json;
using ::testing::ElementsAre;

namespace {

// mahnfristTage is 10, not the 14 that a NULL column reads as, so the texts below show that the
// sent value was stored.
json stammdaten() {
  return praxis_with({{"praxisname", "Praxis am Park"},
                      {"inhaber", "Johanna Weber"},
                      {"strasse", "Parkallee 7"},
                      {"plz", "20144"},
                      {"ort", "Hamburg"},
                      {"mahnfristTage", 10}});
}

std::string save(const json& s) { return call("save_praxis_stammdaten", {{"stammdaten", s}}); }

}  // namespace

TEST(PraxisStammdaten, FirstSaveCreatesAndAuditsLaterSavesOverwrite) {
  TempHome home;
  json full = stammdaten();
  // update replaces keys that are already there and adds the others. The 0 for zahlungsfristTage
  // must survive as a real value and not turn into the default of 14.
  full.update({{"titel", "Dr. phil."},
               {"telefon", "040 123456"},
               {"email", "praxis@example.org"},
               {"steuernummer", "22/123/45678"},
               {"bankName", "Hamburger Sparkasse"},
               {"bankIban", "DE02200505501015871393"},
               {"bankBic", "HASPDEHHXXX"},
               {"defaultSteigerungsfaktor", 3.5},
               {"zahlungsfristTage", 0},
               {"mahngebuehr2", 7.25}});
  json cleared = stammdaten();  // optional texts missing or null, empty texts kept
  cleared["titel"] = nullptr;
  cleared["ort"] = "";
  // Both saves answer with the stored record, so replies 1 and 3 must equal the reads 2 and 4 that
  // follow them. Reply 0 is null because nothing was saved before.
  auto r = run_unlocked(home, {call("get_praxis_stammdaten"), save(full), call("get_praxis_stammdaten"), save(cleared),
                               call("get_praxis_stammdaten")});
  EXPECT_EQ(r[0].text, "null");
  const std::string full_text =
      R"({"id":1,"praxisname":"Praxis am Park","inhaber":"Johanna Weber","titel":"Dr. phil.",)"
      R"("strasse":"Parkallee 7","plz":"20144","ort":"Hamburg","telefon":"040 123456",)"
      R"("email":"praxis@example.org","steuernummer":"22/123/45678","bankName":"Hamburger Sparkasse",)"
      R"("bankIban":"DE02200505501015871393","bankBic":"HASPDEHHXXX","defaultSteigerungsfaktor":3.5,)"
      R"("zahlungsfristTage":0,"mahnfristTage":10,"mahngebuehr1":0.0,"mahngebuehr2":7.25,"mahngebuehr3":10.0,)"
      R"("arbeitszeitStart":"08:00","arbeitszeitEnde":"18:00"})";
  EXPECT_EQ(r[1].text, full_text);
  EXPECT_EQ(r[2].text, full_text);
  // A save replaces the whole record. titel was sent as null and telefon was not sent, and both
  // lose their former values; ort was sent as an empty text and stays one.
  const std::string cleared_text =
      R"({"id":1,"praxisname":"Praxis am Park","inhaber":"Johanna Weber","titel":null,)"
      R"("strasse":"Parkallee 7","plz":"20144","ort":"","telefon":null,"email":null,"steuernummer":null,)"
      R"("bankName":null,"bankIban":null,"bankBic":null,"defaultSteigerungsfaktor":2.3,)"
      R"("zahlungsfristTage":14,"mahnfristTage":10,"mahngebuehr1":0.0,"mahngebuehr2":5.0,"mahngebuehr3":10.0,)"
      R"("arbeitszeitStart":"08:00","arbeitszeitEnde":"18:00"})";
  EXPECT_EQ(r[3].text, cleared_text);
  EXPECT_EQ(r[4].text, cleared_text);
  Store store(home);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM praxis_stammdaten"), 1);
  // The line ends right after the last bar: ort is an empty text in the column, where a missing
  // one would print NULL.
  EXPECT_THAT(store.lines("SELECT titel, telefon, bank_iban, ort FROM praxis_stammdaten"),
              ElementsAre("NULL|NULL|NULL|"));
  // The first save creates the row; the second writes one row per changed column.
  const auto audit = store.audit();
  // front() on an empty vector is undefined, so an empty log has to end the test here.
  ASSERT_FALSE(audit.empty());
  EXPECT_EQ(audit.front(), "CREATE|praxis_stammdaten|1|NULL|NULL|NULL");
  // The last two fields are the old and the new value, with NULL for a cleared text.
  EXPECT_THAT(audit, ::testing::Contains("UPDATE|praxis_stammdaten|1|bank_iban|DE02200505501015871393|NULL"));
  EXPECT_THAT(audit, ::testing::Contains("UPDATE|praxis_stammdaten|1|mahngebuehr_2|7.25|5.0"));
  // praxisname is equal in both saves and so gets no row; the CREATE row names no column.
  EXPECT_THAT(audit, ::testing::Not(::testing::Contains(::testing::HasSubstr("|praxisname|"))));
}

TEST(PraxisStammdaten, NullSettingsReadAsTheirDefaults) {
  TempHome home;
  run_unlocked(home, {});
  {
    Store store(home);
    // Written by SQL to put NULL into the eight settings columns. Reading must fill in 2.3, 14,
    // 14, 0.0, 5.0, 10.0, 08:00 and 18:00, while optional texts such as titel have no default and
    // stay null.
    store.exec(
        "INSERT INTO praxis_stammdaten (id, praxisname, inhaber, strasse, plz, ort, default_steigerungsfaktor, "
        "zahlungsfrist_tage, mahnfrist_tage, mahngebuehr_1, mahngebuehr_2, mahngebuehr_3, arbeitszeit_start, "
        "arbeitszeit_ende) VALUES (1, 'P', 'I', 'S', '1', 'O', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  }
  auto r = run_unlocked(home, {call("get_praxis_stammdaten")});
  EXPECT_EQ(r[0].text,
            R"({"id":1,"praxisname":"P","inhaber":"I","titel":null,"strasse":"S","plz":"1","ort":"O",)"
            R"("telefon":null,"email":null,"steuernummer":null,"bankName":null,"bankIban":null,"bankBic":null,)"
            R"("defaultSteigerungsfaktor":2.3,"zahlungsfristTage":14,"mahnfristTage":14,"mahngebuehr1":0.0,)"
            R"("mahngebuehr2":5.0,"mahngebuehr3":10.0,"arbeitszeitStart":"08:00","arbeitszeitEnde":"18:00"})");
}
