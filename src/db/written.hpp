#pragma once
// Rows read straight into their reply form: a list of thousands of records is
// written while it is read, without holding every record first and writing the
// list again.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "db/query.hpp"
#include "json/dump.hpp"
#include "json/write.hpp"

namespace velmoran::db {

// Column `col` as a record member of type M, read as the record mappers read it
// (Row's reads), so the values and failures are theirs; texts without a copy.
template <class M>
auto read_as(const Row& row, int col) {
  if constexpr (std::is_same_v<M, std::int64_t>)
    return row.int64(col);
  else if constexpr (std::is_same_v<M, std::string>)
    return row.text_view(col);
  else if constexpr (std::is_same_v<M, std::optional<std::string>>)
    return row.opt_text_view(col);
  else if constexpr (std::is_same_v<M, double>)
    return row.real(col);
  else
    static_assert(sizeof(M) == 0, "no column read for this member type");
}

// A member's value as json::Writer<M> and json::dump write it.
inline void append_member(std::string& out, std::int64_t v) { json::dump_integer_to(out, v); }
inline void append_member(std::string& out, double v) { json::dump_double_to(out, v); }
inline void append_member(std::string& out, std::string_view v) { json::dump_string_to(out, v); }
inline void append_member(std::string& out, const std::optional<std::string_view>& v) {
  if (v)
    json::dump_string_to(out, *v);
  else
    out += "null";
}

// Every row of `sql` as the written list of records R, the columns in the
// order of R's fields: the same text as mapping each row into an R field by
// field and writing the list, without building it first, and the first failing
// column ends it.
template <json::Record R>
Result<json::Written<std::vector<R>>> written_rows(Statement& st);

template <json::Record R, class... A>
Result<json::Written<std::vector<R>>> query_written(Connection& conn, std::string_view sql, const A&... args) {
  auto st = prepare_bound(conn, sql, args...);
  if (!st) return std::unexpected(st.error());
  return written_rows<R>(*st);
}

// The rows of a statement prepared and bound by the caller, as query_written writes them.
template <json::Record R>
Result<json::Written<std::vector<R>>> written_rows(Statement& statement) {
  Statement* st = &statement;
  json::Written<std::vector<R>> out;
  std::string text = "[";
  for (;;) {
    auto has = next_row(*st);
    if (!has) return std::unexpected(has.error());
    if (!*has) break;
    const Row row(*st);
    text += out.items++ == 0 ? "{" : ",{";
    Status read;
    int col = 0;
    json::for_each_field(R::fields(), [&](const auto& f) {
      using M = typename std::remove_cvref_t<decltype(f)>::member_type;
      auto v = read_as<M>(row, col);
      if (!v) {
        read = std::unexpected(std::move(v.error()));
        return false;
      }
      if (col++ > 0) text += ',';
      json::dump_string_to(text, f.key);
      text += ':';
      append_member(text, *v);
      return true;
    });
    if (!read) return std::unexpected(std::move(read.error()));
    text += '}';
  }
  text += ']';
  out.value = json::written_text(text);
  return out;
}

}  // namespace velmoran::db
