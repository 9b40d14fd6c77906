#include "commands/audit/audit.hpp"

#include <string_view>

#include "db/query.hpp"

namespace velmoran::commands::audit {

namespace {

constexpr const char* kSelect =
    "SELECT id, timestamp, action, table_name, record_id, field_name, old_value, new_value\n"
    "FROM audit_logs\n";

Result<records::AuditLog> map_row(const db::Row& row) {
  records::AuditLog a;
  auto id = row.int64(0);
  if (!id) return std::unexpected(id.error());
  a.id = *id;
  auto ts = row.text(1);
  if (!ts) return std::unexpected(ts.error());
  a.timestamp = std::move(*ts);
  auto action = row.text(2);
  if (!action) return std::unexpected(action.error());
  a.action = std::move(*action);
  auto table = row.text(3);
  if (!table) return std::unexpected(table.error());
  a.table_name = std::move(*table);
  auto record = row.opt_int64(4);
  if (!record) return std::unexpected(record.error());
  a.record_id = *record;
  for (auto [col, field] : {std::pair{5, &a.field_name}, std::pair{6, &a.old_value}, std::pair{7, &a.new_value}}) {
    auto v = row.opt_text(col);
    if (!v) return std::unexpected(v.error());
    *field = std::move(*v);
  }
  return a;
}

// "YYYY-MM-DD": four, two and two digits with hyphens (not checked as a calendar day).
bool is_date(std::string_view s) {
  if (s.size() != 10) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool hyphen = i == 4 || i == 7;
    if (hyphen ? s[i] != '-' : (s[i] < '0' || s[i] > '9')) return false;
  }
  return true;
}

// Runs `tail` after the common select with `bind` applied, newest first.
template <class Bind>
Result<std::vector<records::AuditLog>> query(db::DatabaseState& state, const std::string& tail, Bind&& bind) {
  return state.with_connection([&](db::PooledConnection& c) -> Result<std::vector<records::AuditLog>> {
    auto st = db::prepare(c.conn(), std::string(kSelect) + tail);
    if (!st) return std::unexpected(st.error());
    bind(*st);
    return db::collect<records::AuditLog>(*st, map_row);
  });
}

}  // namespace

Result<std::vector<records::AuditLog>> get_audit_logs(db::DatabaseState& db, std::optional<std::int64_t> limit) {
  return query(db, "ORDER BY timestamp DESC\nLIMIT ?", [&](db::Statement& st) { st.bind(1, limit.value_or(100)); });
}

Result<std::vector<records::AuditLog>> get_audit_logs_by_action(db::DatabaseState& db, const std::string& action) {
  return query(db, "WHERE action = ?\nORDER BY timestamp DESC", [&](db::Statement& st) { st.bind(1, action); });
}

Result<std::vector<records::AuditLog>> get_audit_logs_by_table(db::DatabaseState& db, const std::string& table_name,
                                                               std::optional<std::int64_t> record_id) {
  if (record_id)
    return query(db, "WHERE table_name = ? AND record_id = ?\nORDER BY timestamp DESC",
                 [&](db::Statement& st) { st.bind(1, table_name).bind(2, *record_id); });
  return query(db, "WHERE table_name = ?\nORDER BY timestamp DESC", [&](db::Statement& st) { st.bind(1, table_name); });
}

Result<std::vector<records::AuditLog>> get_audit_logs_by_date_range(db::DatabaseState& db,
                                                                    const std::string& start_date,
                                                                    const std::string& end_date) {
  // The stored times are "YYYY-MM-DD HH:MM:SS" texts, which begin with their date.
  // For bounds that are dates, "the date lies between them" is the same as "the
  // text lies from the start day's date up to anything the end day's date begins"
  // ("~" sorts after every character of a time), a range the timestamp index
  // serves. Other bounds keep the comparison of the date part as text (a bound
  // such as "2026" would otherwise be compared as a number with the column).
  if (is_date(start_date) && is_date(end_date))
    return query(db, "WHERE timestamp >= ? AND timestamp < ? || '~'\nORDER BY timestamp DESC",
                 [&](db::Statement& st) { st.bind(1, start_date).bind(2, end_date); });
  return query(db, "WHERE DATE(timestamp) BETWEEN ? AND ?\nORDER BY timestamp DESC",
               [&](db::Statement& st) { st.bind(1, start_date).bind(2, end_date); });
}

}  // namespace velmoran::commands::audit
