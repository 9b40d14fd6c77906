/*
 * Drives the test harness with JSON call lines and looks into the encrypted database directly.
 * run_unlocked puts the unlock call in front of the caller's lines and drops its reply;
 * run_refusals builds on it and tells the replies apart by position. Store holds one keyed
 * connection for the test's own SQL. Harness problems are recorded as test failures and the code
 * goes on, while key and database errors are thrown.
 */
#include "helpers/store.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "crypto/keys.hpp"
#include "db/unlock.hpp"
#include "host/logging.hpp"
#include "json/secret.hpp"

namespace velmoran::test {

db::Connection open_store(const std::filesystem::path& app_data, const std::string& password) {
  log::set_stdout_enabled(false);  // the key set-up's debug lines
  auto key = crypto::read_master_key(app_data / "password.key", password);
  if (!key) throw std::runtime_error("reading the master key failed: " + key.error().to_string());
  auto conn = db::Connection::open(app_data / "velmoran.db");
  if (!conn) throw std::runtime_error("opening velmoran.db failed: " + conn.error().message);
  if (auto r = db::init_connection(*conn, *key); !r) throw std::runtime_error("keying failed: " + r.error().message);
  json::wipe(*key);
  // *conn is an lvalue inside its wrapper, so the connection is moved out only when asked for.
  return std::move(*conn);
}

// The braces make a JSON array here, because the first element is a string and not a [key, value]
// pair.
std::string call(const std::string& name, const nlohmann::json& args) { return nlohmann::json{name, args}.dump(); }

nlohmann::json new_patient(const std::string& name) {
  return {
      {"name", name}, {"geburtsdatum", "1980-04-01"}, {"strasse", "Lindenweg 3"}, {"plz", "10115"}, {"ort", "Berlin"}};
}

std::string create_patient(const std::string& name) { return call("create_patient", {{"patient", new_patient(name)}}); }

std::vector<InvokeReply> run_unlocked(const TempHome& home, const std::vector<std::string>& calls) {
  std::vector<std::string> all = {call("init_database", {{"password", kPassword}})};
  all.insert(all.end(), calls.begin(), calls.end());
  auto run = run_invoke(home, all, {"--no-exit"});
  EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
  if (run.replies.size() != all.size()) {
    ADD_FAILURE() << "the harness answered " << run.replies.size() << " of " << all.size() << " calls";
    // ADD_FAILURE does not stop the function, so the list is brought to full length to keep the
    // indexing here and in run_refusals in range.
    run.replies.resize(all.size());
  }
  EXPECT_TRUE(run.replies[0].ok) << "unlock: " << run.replies[0].text;
  return {std::make_move_iterator(run.replies.begin() + 1), std::make_move_iterator(run.replies.end())};
}

std::vector<InvokeReply> run_refusals(const TempHome& home, const std::vector<std::string>& setup,
                                      const std::vector<Refusal>& refusals, const std::vector<std::string>& after) {
  std::vector<std::string> lines = setup;
  for (const auto& r : refusals) lines.push_back(r.line);
  lines.insert(lines.end(), after.begin(), after.end());
  auto replies = run_unlocked(home, lines);
  for (std::size_t i = 0; i < setup.size(); ++i) EXPECT_TRUE(replies[i].ok) << "setup " << i << ": " << replies[i].text;
  // Replies follow the order of the lines: with 2 setup calls and 3 refusals, refusal 0 is
  // replies[2] and refusal 2 is replies[4]. The errors are compared as text, so the order of the
  // members counts too.
  for (std::size_t i = 0; i < refusals.size(); ++i)
    EXPECT_EQ(error_of(replies[setup.size() + i]).dump(), refusals[i].error) << refusals[i].what;
  return {std::make_move_iterator(replies.end() - static_cast<std::ptrdiff_t>(after.size())),
          std::make_move_iterator(replies.end())};
}

Store::Store(const TempHome& home) : conn_(open_store(home.app_data(), kPassword)) {}

void Store::exec(const std::string& sql) {
  if (auto r = conn_.exec(sql); !r) throw std::runtime_error(sql + ": " + r.error().message);
}

std::vector<std::string> Store::lines(const std::string& sql) {
  auto st = conn_.prepare(sql);
  if (!st) throw std::runtime_error(sql + ": " + st.error().message);
  std::vector<std::string> out;
  for (;;) {
    auto has = st->step();
    if (!has) throw std::runtime_error(sql + ": " + has.error().message);
    if (!*has) return out;
    std::string line;
    for (int c = 0; c < st->column_count(); ++c) {
      if (c > 0) line += "|";
      // A row of 1, NULL and a becomes 1|NULL|a.
      line += st->is_null(c) ? "NULL" : st->text(c);
    }
    out.push_back(std::move(line));
  }
}

// Throws when there is no row or the first line does not start with a number, such as NULL from
// max() over an empty table.
std::int64_t Store::count(const std::string& sql) { return std::stoll(lines(sql).at(0)); }

std::vector<std::string> Store::audit() {
  return lines("SELECT action, table_name, record_id, field_name, old_value, new_value FROM audit_logs ORDER BY id");
}

std::string log_text(const TempHome& home) {
  std::ifstream in(home.app_data() / "logs" / "velmoran.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

nlohmann::ordered_json error_of(const InvokeReply& reply) {
  EXPECT_FALSE(reply.ok) << reply.text;
  return reply.value;
}

}  // namespace velmoran::test
