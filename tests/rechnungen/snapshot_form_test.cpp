// An issued invoice and a dunning letter print their snapshots for as long as
// they are kept: a snapshot of every form ever stored prints (a field its records
// lacked then reads as empty), and one of a form this version does not know is
// refused. tests/fixtures/snapshots holds one snapshot of each form and the text
// each prints (set VELMORAN_UPDATE_GOLDEN=1 to rewrite the texts).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "rechnungen/billing_calls.hpp"

// Its own namespace: the area's files are compiled together, each with helpers of its own.
namespace snapshot_form_test {

using nlohmann::json;
using velmoran::test::invoke;
using velmoran::test::read_file;
using velmoran::test::Store;
using velmoran::test::TempHome;
using namespace velmoran::test::rechnungen;
using namespace velmoran::test::practice;

namespace {

const std::filesystem::path kFixtures = std::filesystem::path(VELMORAN_TEST_SOURCE_DIR) / "tests/fixtures/snapshots";

std::string quoted(const json& v) {
  std::string out = "'";
  for (char c : v.dump()) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Invoice 1 over two sessions, issued on 20 November 2026, and its first letter
// of 7 December: both snapshots then replaced by `snapshot`.
void issued_with(const TempHome& home, const json& snapshot) {
  seed_practice(home, {"Anna Beispiel"}, {{1, "2026-11-02", "10:00", "870"}, {1, "2026-11-09", "10:00", "870"}});
  {
    const auto now = fixed_now("2026-11-20T10:00:00");
    for (const auto& r :
         invoke(home, {unlock(), save_praxis(praxis_with("12/345/67890", "DE02")), draft(1, "2026-11-20"), line(1, 1),
                       line(1, 2), call("send_rechnung", {{"id", 1}})}))
      ASSERT_TRUE(r.ok) << r.text;
  }
  {
    const auto now = fixed_now("2026-12-07T09:00:00");
    for (const auto& r : invoke(home, {unlock(), mahnung(1, 1, "2026-12-07", "2026-12-21", 2.5)}))
      ASSERT_TRUE(r.ok) << r.text;
  }
  const std::string set = "SET patient = " + quoted(snapshot["patient"]) + ", praxis = " + quoted(snapshot["praxis"]) +
                          ", positionen = " + quoted(snapshot["positionen"]);
  Store store(home);
  store.exec("UPDATE rechnung_snapshots " + set + " WHERE rechnung_id = 1");
  store.exec("UPDATE mahnung_snapshots " + set + " WHERE mahnung_id = 1");
}

std::vector<velmoran::test::InvokeReply> exports(const TempHome& home) {
  const auto now = fixed_now("2026-12-08T09:00:00");
  return invoke(home, {unlock(), export_pdf(1, "2026-0001"), call("export_mahnung_pdf", {{"mahnungId", 1}})});
}

}  // namespace

TEST(SnapshotForm, ASnapshotOfEachFormPrintsItsExpectedText) {
  for (const char* form : {"form-1", "form-2"}) {
    SCOPED_TRACE(form);
    const json snapshot = json::parse(read_file(kFixtures / (std::string(form) + ".json")));
    TempHome home;
    issued_with(home, snapshot);
    const auto r = exports(home);
    ASSERT_EQ(r.size(), 3u);
    for (const auto& x : r) ASSERT_TRUE(x.ok) << x.text;
    for (const auto& [reply, kind] : {std::pair{&r[1], "rechnung"}, std::pair{&r[2], "mahnung"}}) {
      const auto expected = kFixtures / (std::string(form) + "." + kind + ".txt");
      const std::string text = text_of(*reply);
      if (std::getenv("VELMORAN_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(expected, std::ios::binary) << text;
        continue;
      }
      EXPECT_EQ(text, read_file(expected)) << kind << "; set VELMORAN_UPDATE_GOLDEN=1 to rewrite " << expected;
    }
  }
}

TEST(SnapshotForm, AFormThisVersionDoesNotKnowIsRefused) {
  json snapshot = json::parse(read_file(kFixtures / "form-2.json"));
  for (const auto& [what, change] : std::vector<std::pair<std::string, std::function<void(json&)>>>{
           {"the patient", [](json& s) { s["patient"]["form"] = 3; }},
           {"the lines", [](json& s) { s["positionen"]["form"] = "zwei"; }},
       }) {
    SCOPED_TRACE(what);
    json changed = snapshot;
    change(changed);
    TempHome home;
    issued_with(home, changed);
    const auto r = exports(home);
    ASSERT_EQ(r.size(), 3u);
    for (std::size_t i : {1u, 2u}) {
      ASSERT_FALSE(r[i].ok) << r[i].text;
      EXPECT_NE(r[i].text.find("ist nicht lesbar: er hat die unbekannte Form"), std::string::npos) << r[i].text;
    }
  }
}

}  // namespace snapshot_form_test
