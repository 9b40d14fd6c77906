// A burst of audited writes through the real command path: patients created,
// three fields of each changed, sessions created and documented, a patient
// deleted. Prints the database commits per audited write (each commit of the
// rollback journal deletes velmoran.db-journal, counted with inotify) and the
// time per write.
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "practice.hpp"

using namespace velmoran;
using namespace velmoran::bench;

namespace {

constexpr int kPatients = 200;

// Counts the deletions of velmoran.db-journal in the data folder: one per commit.
class CommitCounter {
 public:
  explicit CommitCounter(const fs::path& data) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Creations too: the queue folds an event into an unread identical one before it,
    // and between two deletions of the journal lies its creation.
    if (fd_ < 0 || inotify_add_watch(fd_, data.c_str(), IN_CREATE | IN_DELETE) < 0) std::abort();
  }
  ~CommitCounter() { ::close(fd_); }
  long take() {
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if ((e->mask & IN_DELETE) && e->len > 0 && std::string(e->name) == "velmoran.db-journal") ++count_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return std::exchange(count_, 0);
  }

 private:
  int fd_ = -1;
  long count_ = 0;
};

struct Phase {
  const char* name;
  long writes = 0;
  long commits = 0;
  double seconds = 0;
};

}  // namespace

int main() {
  Home home;
  log::set_stdout_enabled(false);
  host::Application app;
  if (!app::prepare(app)) return 1;
  app::setup_hook(app);
  must(app, "init_database", {{"password", "benchmark-pw"}});
  CommitCounter commits(home.dir / "data/com.example.velmoran");
  commits.take();

  std::vector<std::int64_t> ids;
  Phase created{"create_patient (patient and therapy audited)"};
  auto t = Clock::now();
  for (int i = 0; i < kPatients; ++i) {
    ids.push_back(id_of(must(app, "create_patient",
                             {{"patient",
                               {{"name", fmt::format("Patient {:04}", i)},
                                {"geburtsdatum", "1980-04-01"},
                                {"strasse", "Hauptstr. 1"},
                                {"plz", "12345"},
                                {"ort", "Berlin"}}}})));
    ++created.writes;
  }
  created.seconds = seconds_since(t);
  created.commits = commits.take();

  Phase updated{"update_patient (three fields audited)"};
  t = Clock::now();
  for (int i = 0; i < kPatients; ++i) {
    must(app, "update_patient",
         {{"id", ids[static_cast<std::size_t>(i)]},
          {"patient",
           {{"name", fmt::format("Patientin {:04}", i)},
            {"geburtsdatum", "1980-04-01"},
            {"strasse", "Nebenweg 2"},
            {"plz", "12345"},
            {"ort", "Köln"}}}});
    ++updated.writes;
  }
  updated.seconds = seconds_since(t);
  updated.commits = commits.take();

  Phase deleted{"delete_patient (audited)"};
  t = Clock::now();
  for (int i = 0; i < kPatients / 4; ++i) {
    must(app, "delete_patient", {{"id", ids[static_cast<std::size_t>(i)]}});
    ++deleted.writes;
  }
  deleted.seconds = seconds_since(t);
  deleted.commits = commits.take();

  long writes = 0, all = 0;
  for (const Phase& p : {created, updated, deleted}) {
    std::printf("%-46s %5ld writes  %5ld commits  %.2f commits per audited write  %.2f ms per write\n", p.name,
                p.writes, p.commits, static_cast<double>(p.commits) / static_cast<double>(p.writes),
                1000 * p.seconds / static_cast<double>(p.writes));
    writes += p.writes;
    all += p.commits;
  }
  std::printf("all audited writes: %.2f commits per audited write\n",
              static_cast<double>(all) / static_cast<double>(writes));
  return 0;
}
