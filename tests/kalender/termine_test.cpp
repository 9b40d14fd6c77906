// Appointments through the command harness against a real encrypted database.
#include <gtest/gtest.h>

#include "helpers/practice.hpp"

using namespace velmoran::test;
using nlohmann::json;
namespace seed = velmoran::test::practice;

namespace {

// Keeps the order of the reply, so comparing the result also checks the sorting.
std::vector<std::int64_t> ids_of(const InvokeReply& r) {
  EXPECT_TRUE(r.ok) << r.text;
  std::vector<std::int64_t> ids;
  for (const auto& t : r.value) ids.push_back(t["id"].get<std::int64_t>());
  return ids;
}

// Leaves out dauer and notiz; used as it is, it gives an appointment of 50 minutes without a note.
json termin(const std::string& datum, const std::string& uhrzeit) { return {{"datum", datum}, {"uhrzeit", uhrzeit}}; }

const std::string kActiveRechnung =
    R"({"details":"Diese Sitzung ist Teil einer ausgestellten Rechnung. Bitte zuerst die Rechnung stornieren.",)"
    R"("type":"BusinessRule"})";

}  // namespace

// The replies are judged by index, so a call added in the middle shifts the later ones. The
// appointments get ids 1 to 6 in call order, which is not their order in time, so a list sorted by
// id would fail.
TEST(Termine, ListsRangesAndUpdates) {
  TempHome home;
  json first = termin("2024-03-31", "14:00");
  first["dauer"] = 90;
  first["notiz"] = "Erstgespräch";
  const auto r = run_unlocked(
      home,
      {call("create_termin", {{"termin", first}}), call("create_termin", {{"termin", termin("2024-03-31", "09:00")}}),
       call("create_termin", {{"termin", termin("2024-03-01", "16:00")}}),
       call("create_termin", {{"termin", termin("2024-02-29", "10:00")}}),
       call("create_termin", {{"termin", termin("2024-04-01", "08:00")}}),
       call("create_termin", {{"termin", termin("2099-06-01", "10:00")}}),
       call("create_terminabsage",
            {{"absage", {{"terminId", 6}, {"abgesagtVon", "patient"}, {"kurzfristig", true}, {"grund", "Krank"}}}}),
       // 7
       call("get_termine_by_date_range", {{"startDate", "2024-03-01"}, {"endDate", "2024-03-31"}}),
       call("get_termine_by_date_range", {{"startDate", "2024-03-31"}, {"endDate", "2024-03-01"}}), call("get_termine"),
       call("get_termin", {{"id", 6}}), call("get_termin", {{"id", 99}}),
       // 12: without dauer and notiz the stored 90 minutes and the note are replaced
       call("update_termin", {{"id", 1}, {"termin", termin("2024-03-31", "14:00")}}), call("get_termin", {{"id", 1}}),
       call("update_termin", {{"id", 99}, {"termin", termin("2024-05-01", "10:00")}}),
       call("delete_termin", {{"id", 99}}),
       // 16: a cancelled appointment may be moved and keeps its cancellation
       call("update_termin", {{"id", 6}, {"termin", termin("2099-07-01", "11:30")}}), call("get_termin", {{"id", 6}}),
       call("get_termine")});
  ASSERT_EQ(r.size(), 19u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r[i].text, std::to_string(i + 1));
  EXPECT_EQ(r[6].text, "1") << "cancellation id";

  // The range takes in 2024-03-01 and 2024-03-31 and leaves out the neighbours 2024-02-29 (id 4)
  // and 2024-04-01 (id 5). Id 2 comes before 1 because 09:00 is earlier than 14:00.
  EXPECT_EQ(ids_of(r[7]), (std::vector<std::int64_t>{3, 2, 1})) << "both end days, by date then time";
  EXPECT_TRUE(ids_of(r[8]).empty());
  EXPECT_EQ(ids_of(r[9]), (std::vector<std::int64_t>{4, 3, 2, 1, 5, 6}));
  for (const auto& t : r[9].value) EXPECT_EQ(t["absage"].is_null(), t["id"] != 6) << t.dump();
  // Index 3 of the sorted list is id 1; index 2 below is id 2, created without dauer.
  EXPECT_EQ(r[9].value[3].dump(),
            R"({"id":1,"datum":"2024-03-31","uhrzeit":"14:00","dauer":90,"notiz":"Erstgespräch","absage":null})");
  EXPECT_EQ(r[9].value[2]["dauer"], 50) << "default duration on create";
  EXPECT_EQ(r[10].text,
            R"({"id":6,"datum":"2099-06-01","uhrzeit":"10:00","dauer":50,"notiz":null,)"
            R"("absage":{"id":1,"terminId":6,"abgesagtVon":"patient","kurzfristig":true,"grund":"Krank"}})");
  EXPECT_EQ(r[11].text, kRecordNotFound);

  EXPECT_EQ(r[12].text, "null");
  EXPECT_EQ(r[13].text, R"({"id":1,"datum":"2024-03-31","uhrzeit":"14:00","dauer":50,"notiz":null,"absage":null})");
  // Updating or deleting id 99 succeeds silently, unlike reading it, which is an error; the count
  // of six at the end shows that no row was added or lost.
  EXPECT_EQ(r[14].text, "null");
  EXPECT_EQ(r[15].text, "null");
  EXPECT_EQ(r[16].text, "null");
  EXPECT_EQ(r[17].value["datum"], "2099-07-01");
  EXPECT_EQ(r[17].value["absage"]["id"], 1);
  EXPECT_EQ(r[18].value.size(), 6u) << "unknown ids change and delete nothing";
}

TEST(Termine, ARowThatCannotBeReadFailsTheWholeList) {
  TempHome home;
  // A run without commands comes first so that the database exists before rows are written into it
  // directly.
  run_unlocked(home, {});
  {
    // The block closes the store before the program opens the same database again.
    Store store(home);
    seed::termin(store, "2024-03-04", "10:00");
    // Written directly because these rows hold durations the program cannot read back: NULL, and
    // 3000000000 where a 32-bit integer ends at 2147483647.
    store.exec("INSERT INTO termine (datum, uhrzeit, dauer) VALUES ('2024-03-05', '10:00', NULL)");
    store.exec("INSERT INTO termine (datum, uhrzeit, dauer) VALUES ('2024-03-06', '10:00', 3000000000)");
  }
  const auto r =
      run_unlocked(home, {call("get_termine"), call("get_termin", {{"id", 1}}), call("get_termin", {{"id", 2}}),
                          call("get_termin", {{"id", 3}}),
                          call("get_termine_by_date_range", {{"startDate", "2024-03-04"}, {"endDate", "2024-03-04"}})});
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(error_of(r[0])["type"], "Sql") << "no partial list";
  EXPECT_TRUE(r[1].ok) << r[1].text;
  EXPECT_EQ(error_of(r[2])["type"], "Sql") << "NULL duration";
  EXPECT_EQ(error_of(r[3])["type"], "Sql") << "duration beyond 32 bits";
  // The range covers just the readable day, so the broken rows on the next two days do not disturb
  // it.
  EXPECT_EQ(ids_of(r[4]), (std::vector<std::int64_t>{1}));
}

// Every invoice of every session of an appointment is looked at before anything
// is deleted.
TEST(Termine, DeleteSettlesEveryInvoiceOfItsSessions) {
  // The expected texts rely on the order of the inserts: appointments 1 to 4, sessions 1 to 5,
  // invoices 1 to 6 for r0 to r5, positions 1 to 7.
  seed::World w;
  {
    Store store(w.home);
    for (int i = 0; i < 4; ++i) seed::termin(store, "2024-03-0" + std::to_string(4 + i), "10:00");  // 1..4
    seed::sitzung(store, 1, 1, "870");  // 1: draft, and earlier on a cancelled invoice
    seed::sitzung(store, 2, 1, "870");  // 2: sent
    seed::sitzung(store, 3, 1, "870");  // 3: draft } two sessions of one appointment
    seed::sitzung(store, 3, 1, "870");  // 4: sent  }
    seed::sitzung(store, 4, 1, "870");  // 5: paid
    store.exec("INSERT INTO terminabsagen (termin_id, abgesagt_von) VALUES (1, 'patient')");
    const auto r0 = seed::rechnung(store, 1, "2024-0001", "storniert");
    const auto r1 = seed::rechnung(store, 1, "ENTWURF-2", "entwurf");
    const auto r2 = seed::rechnung(store, 1, "2024-0002", "versendet");
    const auto r3 = seed::rechnung(store, 1, "ENTWURF-4", "entwurf");
    const auto r4 = seed::rechnung(store, 1, "2024-0003", "versendet");
    const auto r5 = seed::rechnung(store, 1, "2024-0004", "bezahlt");
    // Session 1 is on this cancelled invoice and on the draft r1, neither of which blocks the
    // delete of its appointment.
    seed::position(store, r0, 1, "Sitzung 04.03.", "100.55");  // 1
    seed::position(store, r1, 1, "Sitzung 04.03.", "100.55");  // 2
    // Belongs to no session, so it must survive when the session's position is taken off the
    // draft.
    seed::position(store, r1, std::nullopt, "Auslagen", "5");  // 3
    seed::position(store, r2, 2, "Sitzung 05.03.", "92.5");    // 4
    seed::position(store, r3, 3, "Sitzung 06.03.", "92.5");    // 5
    seed::position(store, r4, 4, "Sitzung 06.03.", "92.5");    // 6
    seed::position(store, r5, 5, "Sitzung 07.03.", "92.5");    // 7
  }
  // The refusals run first, so that the reads after them see the unchanged state. A missing, false
  // or null stornierenRechnung counts as no. Appointment 1 needs no flag, while 2 and 3 need true
  // for their sent invoices.
  const auto r =
      run_unlocked(w.home, {call("delete_termin", {{"id", 2}}), call("delete_termin", {{"id", 3}}),
                            call("delete_termin", {{"id", 3}, {"stornierenRechnung", false}}),
                            call("delete_termin", {{"id", 4}, {"stornierenRechnung", nullptr}}), call("get_termine"),
                            call("get_sitzung_rechnung_info", {{"sitzungId", 3}}),
                            call("get_sitzung_rechnung_info", {{"sitzungId", 4}}), call("delete_termin", {{"id", 1}}),
                            call("delete_termin", {{"id", 2}, {"stornierenRechnung", true}}),
                            call("delete_termin", {{"id", 3}, {"stornierenRechnung", true}}), call("get_termine")});
  ASSERT_EQ(r.size(), 11u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r[i].text, kActiveRechnung) << i;
  EXPECT_EQ(ids_of(r[4]), (std::vector<std::int64_t>{1, 2, 3, 4})) << "refusals delete nothing";
  // Appointment 3 has a draft and a sent invoice. Had the draft been settled before the sent one
  // was noticed, position 5 would be gone here.
  EXPECT_EQ(r[5].text, R"({"rechnungId":4,"rechnungsnummer":"ENTWURF-4","status":"entwurf","positionId":5})")
      << "the refused delete kept the draft's position";
  EXPECT_EQ(r[6].value["status"], "versendet");
  for (int i = 7; i <= 9; ++i) EXPECT_EQ(r[i].text, "null") << i;
  EXPECT_EQ(ids_of(r[10]), (std::vector<std::int64_t>{4}));

  Store store(w.home);
  // Invoices 7 and 8 are new and point in the last column to 3 and 5, the sent ones they cancel.
  // Drafts 2 and 4 stay drafts, though 4 has no position left.
  EXPECT_EQ(store.lines("SELECT id, status, storniert_rechnung_id FROM rechnungen ORDER BY id"),
            (std::vector<std::string>{"1|storniert|NULL", "2|entwurf|NULL", "3|storniert|NULL", "4|entwurf|NULL",
                                      "5|storniert|NULL", "6|bezahlt|NULL", "7|versendet|3", "8|versendet|5"}))
      << "sent invoices cancelled the normal way, each with its cancellation invoice";
  // Ids 2 and 5 are missing: they were the session positions on the drafts. Position 7 keeps
  // session 5 because appointment 4 was not deleted.
  EXPECT_EQ(
      store.lines("SELECT id, rechnung_id, sitzung_id, beschreibung, betrag FROM rechnungs_positionen ORDER BY id"),
      (std::vector<std::string>{"1|1|NULL|Sitzung 04.03.|100.55", "3|2|NULL|Auslagen|5.0",
                                "4|3|NULL|Sitzung 05.03.|92.5", "6|5|NULL|Sitzung 06.03.|92.5",
                                "7|6|5|Sitzung 07.03.|92.5", "8|7|NULL|STORNO: Sitzung 05.03.|-92.5",
                                "9|8|NULL|STORNO: Sitzung 06.03.|-92.5"}))
      << "drafts lose the session positions, every other position stays without its session";
  // The log shows the order of work. For appointment 3 the draft position 5 goes first, then
  // invoice 8 and position 9 are created, and only then does invoice 5 change its status. The four
  // refusals leave no entry.
  EXPECT_EQ(store.lines("SELECT action, table_name, record_id, field_name FROM audit_logs "
                        "WHERE table_name LIKE 'rechnung%' ORDER BY id"),
            (std::vector<std::string>{"DELETE|rechnungs_positionen|2|NULL", "CREATE|rechnungen|7|NULL",
                                      "CREATE|rechnungs_positionen|8|NULL", "UPDATE|rechnungen|3|status",
                                      "DELETE|rechnungs_positionen|5|NULL", "CREATE|rechnungen|8|NULL",
                                      "CREATE|rechnungs_positionen|9|NULL", "UPDATE|rechnungen|5|status"}));
  // Of the five sessions only number 5 is left, the one of appointment 4.
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM sitzungen"), 1);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM terminabsagen"), 0);
}
