#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace velmoran::json {

// The compact text of a reply: no white space, members in their order, doubles
// in the shortest form that reads back to the same double (a whole value keeps
// ".0"; large and tiny values use an exponent, as 1e21), non-finite doubles as
// null. Text that is not valid UTF-8 (as may come out of the database) is
// repaired with U+FFFD instead of failing the reply.
std::string dump(const Value& v);

// The same text appended to `out`.
void dump_to(std::string& out, const Value& v);

// A string, an integer and a double (null where not finite) as dump writes them,
// appended to `out`.
void dump_string_to(std::string& out, std::string_view s);
void dump_integer_to(std::string& out, std::int64_t i);
void dump_double_to(std::string& out, double d);

}  // namespace velmoran::json
