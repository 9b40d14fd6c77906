// An audited write and its audit rows are one transaction of the real program:
// one commit each (counted on the store's rollback journal), and an audit insert
// that fails takes nothing else with it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <string>

#include "helpers/store.hpp"

using namespace velmoran::test;
using ::testing::ElementsAre;

namespace {

// Commits of the store in a folder: each one deletes velmoran.db-journal.
// Creations are watched too, so that no two deletions in the queue fold into one.
class Commits {
 public:
  explicit Commits(const std::filesystem::path& data) {
    // Non-blocking, so that take() ends when the queue is empty instead of waiting for the next
    // event.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(inotify_add_watch(fd_, data.c_str(), IN_CREATE | IN_DELETE), 0);
  }
  ~Commits() { ::close(fd_); }
  // Empties the queue and returns the journal deletions since the last call, so each count starts
  // from zero. Call it after the reply to a write has been read: by then the commit being counted
  // is over.
  int take() {
    // The bytes are read in place as inotify_event, so the buffer needs that type's alignment.
    alignas(inotify_event) char buf[16 * 1024];
    int n = 0;
    for (ssize_t got; (got = ::read(fd_, buf, sizeof buf)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if ((e->mask & IN_DELETE) && e->len > 0 && std::string(e->name) == "velmoran.db-journal") ++n;
        // Records differ in length: the fixed header is followed by len bytes of name, padding
        // included. One read can return several, such as the journal's creation and its deletion.
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return n;
  }

 private:
  int fd_ = -1;
};

// Sends one call and waits for its one line of reply, which keeps calls and replies in step.
std::string reply_of(RunningTool& tool, const std::string& line) {
  tool.send(line);
  return tool.read_line();
}

TEST(AuditCommits, EveryAuditedWriteCommitsOnceWithItsRows) {
  TempHome home;
  run_unlocked(home, {});
  RunningTool tool(home, "velmoran-invoke", {"--quiet-log", "--no-exit"});
  ASSERT_TRUE(reply_of(tool, call("init_database", {{"password", kPassword}})).starts_with("resolve "));
  Commits commits(home.app_data());
  // Drops whatever unlocking the database left in the queue, so the first step counts its own
  // commit alone.
  commits.take();

  struct Step {
    const char* what;
    std::string line;
  } steps[] = {
      {"create_patient (patient and therapy)", create_patient("Erika Muster")},
      {"update_patient (three fields)", call("update_patient", {{"id", 1},
                                                                {"patient",
                                                                 {{"name", "Erika Muster-Berg"},
                                                                  {"geburtsdatum", "1980-04-01"},
                                                                  {"strasse", "Nebenweg 2"},
                                                                  {"plz", "10115"},
                                                                  {"ort", "Potsdam"}}}})},
      {"delete_patient", call("delete_patient", {{"id", 1}})},
  };
  for (const auto& s : steps) {
    const std::string r = reply_of(tool, s.line);
    EXPECT_TRUE(r.starts_with("resolve ")) << s.what << ": " << r;
    // Creating a patient writes a patient, a therapy and two audit rows, yet the count must be 1.
    // An audit row committed on its own would raise it to 2 or more.
    EXPECT_EQ(commits.take(), 1) << s.what;
  }
  EXPECT_EQ(tool.finish(), 0) << tool.stderr_text();
  Store store(home);
  // The update sends five fields but leaves three rows: geburtsdatum and plz get none.
  EXPECT_THAT(store.audit(), ElementsAre("CREATE|patients|1|NULL|NULL|NULL", "CREATE|therapien|1|NULL|NULL|NULL",
                                         "UPDATE|patients|1|name|Erika Muster|Erika Muster-Berg",
                                         "UPDATE|patients|1|strasse|Lindenweg 3|Nebenweg 2",
                                         "UPDATE|patients|1|ort|Berlin|Potsdam", "DELETE|patients|1|NULL|NULL|NULL"));
}

TEST(AuditCommits, AFailedAuditInsertLetsTheChangeAndTheOtherRowsStand) {
  TempHome home;
  run_unlocked(home, {create_patient("Erika Muster"), create_patient("Max Muster")});
  {
    Store store(home);
    // The trigger is stored in the database file, so it also binds the program started next. It
    // refuses two audit rows: the one for the field ort and the one for deleting patient 2. In
    // SQLite, RAISE(ABORT) undoes the failing statement alone and keeps the transaction open, so
    // the rows written before it can still be committed.
    store.exec(
        "CREATE TRIGGER refuse_some BEFORE INSERT ON audit_logs WHEN NEW.field_name = 'ort' OR "
        "(NEW.action = 'DELETE' AND NEW.record_id = 2) BEGIN SELECT RAISE(ABORT, 'eingeschleust'); END");
  }
  auto r = run_unlocked(home, {call("update_patient", {{"id", 1},
                                                       {"patient",
                                                        {{"name", "Erika Muster-Berg"},
                                                         {"geburtsdatum", "1980-04-01"},
                                                         {"strasse", "Nebenweg 2"},
                                                         {"plz", "10115"},
                                                         {"ort", "Potsdam"}}}}),
                               call("delete_patient", {{"id", 2}}), create_patient("Anna Neu")});
  // These bodies let a failed audit row pass: the change stands, as do the rows around it.
  for (const auto& reply : r) EXPECT_TRUE(reply.ok) << reply.text;
  Store store(home);
  // Both changes whose audit row was refused are there: ort reads Potsdam and patient 2 is gone.
  EXPECT_THAT(store.lines("SELECT name, strasse, ort FROM patients ORDER BY id"),
              ElementsAre("Erika Muster-Berg|Nebenweg 2|Potsdam", "Anna Neu|Lindenweg 3|Berlin"));
  const auto rows = store.audit();
  // Skips the rows of the set-up: two patients created, each with a patients and a therapien row,
  // make four. The new patient gets id 3 although 2 has just been deleted.
  EXPECT_THAT(std::vector<std::string>(rows.begin() + 4, rows.end()),
              ElementsAre("UPDATE|patients|1|name|Erika Muster|Erika Muster-Berg",
                          "UPDATE|patients|1|strasse|Lindenweg 3|Nebenweg 2", "CREATE|patients|3|NULL|NULL|NULL",
                          "CREATE|therapien|3|NULL|NULL|NULL"));
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM audit_logs WHERE field_name = 'ort' OR action = 'DELETE'"), 0);
}

TEST(AuditCommits, ADeletionThatFailsLeavesNoDeleteRow) {
  TempHome home;
  run_unlocked(home, {create_patient("Erika Muster")});
  {
    Store store(home);
    // The reverse of the test above: here the deletion itself is refused and the audit table
    // accepts every row. A DELETE row left behind would record a change that never took place.
    store.exec("CREATE TRIGGER keep_patients BEFORE DELETE ON patients BEGIN SELECT RAISE(ABORT, 'bleibt'); END");
  }
  auto r = run_unlocked(home, {call("delete_patient", {{"id", 1}})});
  // Stops the test here if the reply is absent, since r[0] is read next.
  ASSERT_EQ(r.size(), 1u);
  EXPECT_FALSE(r[0].ok) << r[0].text;
  Store store(home);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM patients"), 1);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM audit_logs WHERE action = 'DELETE'"), 0);
}

}  // namespace
