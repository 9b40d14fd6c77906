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
#include "json/write.hpp"

namespace velmoran::db {

// Column `col` read as a record member of type M is read by the record mappers
// (Row's reads), so the values and failures are theirs.
template <class M>
Result<M> read_as(const Row& row, int col) {
  if constexpr (std::is_same_v<M, std::int64_t>)
    return row.int64(col);
  else if constexpr (std::is_same_v<M, std::string>)
    return row.text(col);
  else if constexpr (std::is_same_v<M, std::optional<std::string>>)
    return row.opt_text(col);
  else if constexpr (std::is_same_v<M, double>)
    return row.real(col);
  else
    static_assert(sizeof(M) == 0, "no column read for this member type");
}

// Every row of `sql` as the written list of records R, the columns in the
// order of R's fields: the same reply as mapping each row into an R field by
// field and writing the list, and the first failing column ends it.
template <json::Record R, class... A>
Result<json::Written<std::vector<R>>> query_written(Connection& conn, std::string_view sql, const A&... args) {
  auto st = prepare_bound(conn, sql, args...);
  if (!st) return std::unexpected(st.error());
  json::Written<std::vector<R>> out{json::Value::array()};
  auto& items = out.value.template get_ref<json::Value::array_t&>();
  for (;;) {
    auto has = next_row(*st);
    if (!has) return std::unexpected(has.error());
    if (!*has) return out;
    const Row row(*st);
    json::Value item = json::Value::object();
    auto& members = json::record_members<R>(item);
    Status read;
    int col = 0;
    json::for_each_field(R::fields(), [&](const auto& f) {
      using M = typename std::remove_cvref_t<decltype(f)>::member_type;
      auto v = read_as<M>(row, col++);
      if (!v) {
        read = std::unexpected(std::move(v.error()));
        return false;
      }
      members.emplace_back(std::string(f.key), json::Writer<M>::write(*v));
      return true;
    });
    if (!read) return std::unexpected(std::move(read.error()));
    items.push_back(std::move(item));
  }
}

}  // namespace velmoran::db
