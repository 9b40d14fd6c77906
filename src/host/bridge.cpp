#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/window.hpp"

#include "host/call.hpp"
#include "json/dump.hpp"
#include "text/utf8.hpp"

namespace velmoran::host {

namespace {
constexpr std::string_view kResolvedOpen = "{\"ok\":true,\"value\":";
constexpr std::string_view kRejectedOpen = "{\"ok\":false,\"value\":";
}  // namespace

std::string envelope_text(const Reply& reply) {
  std::string out(reply.ok ? kResolvedOpen : kRejectedOpen);
  velmoran::json::dump_to(out, reply.value);
  out += '}';
  return out;
}

namespace {

// The end of the run of ASCII bytes from `i`, eight bytes at a time.
std::size_t ascii_run(std::string_view s, std::size_t i) {
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// Appends `s` to `out`, every scalar beyond ASCII as its \u escape.
void append_ascii(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto unit = [&](char32_t u) {
    const char e[6] = {'\\', 'u', kHex[(u >> 12) & 0xF], kHex[(u >> 8) & 0xF], kHex[(u >> 4) & 0xF], kHex[u & 0xF]};
    out.append(e, 6);
  };
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t plain = ascii_run(s, i);
    out.append(s.substr(i, plain - i));
    i = plain;
    if (i == s.size()) break;
    const text::Scalar c = text::decode_at(s, i);
    const char32_t v = c.valid ? c.value : U'\uFFFD';
    if (v > 0xFFFF) {
      unit(0xD800 + ((v - 0x10000) >> 10));
      unit(0xDC00 + ((v - 0x10000) & 0x3FF));
    } else {
      unit(v);
    }
    i += c.size;
  }
}

}  // namespace

std::string ascii_json(std::string text) {
  // JSON's syntax is ASCII: every byte beyond it lies inside a string, where an escape means the same.
  if (ascii_run(text, 0) == text.size()) return text;
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  append_ascii(out, text);
  return out;
}

namespace {

constexpr std::size_t kEnd = std::string_view::npos;

// The bytes a scan of JSON text stops at: 1 a quote, 2 a backslash, 4 one beyond ASCII.
constexpr auto kStops = [] {
  std::array<unsigned char, 256> t{};
  t['"'] = 1;
  t['\\'] = 2;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 4;
  return t;
}();

// Past the closing quote of the string opening at `i`; kEnd when the text ends
// first. `beyond` is set when the string holds a byte beyond ASCII.
std::size_t string_end(std::string_view s, std::size_t i, bool& beyond) {
  for (++i; i < s.size(); ++i) {
    const unsigned char stop = kStops[static_cast<unsigned char>(s[i])];
    if (stop == 0) continue;
    if (stop == 1) return i + 1;
    if (stop == 2)
      ++i;  // the escaped character, ASCII
    else
      beyond = true;
  }
  return kEnd;
}

// Past the value starting at `i`, in JSON text as our writers write it (no white
// space); kEnd when the text ends first.
std::size_t value_end(std::string_view s, std::size_t i, bool& beyond) {
  if (i >= s.size()) return kEnd;
  if (s[i] == '"') return string_end(s, i, beyond);
  if (s[i] == '[' || s[i] == '{') {
    int depth = 0;
    while (i < s.size()) {
      const char c = s[i];
      if (c == '"') {
        i = string_end(s, i, beyond);
        if (i == kEnd) return kEnd;
        continue;
      }
      if (c == '[' || c == '{')
        ++depth;
      else if ((c == ']' || c == '}') && --depth == 0)
        return i + 1;
      ++i;
    }
    return kEnd;
  }
  while (i < s.size() && s[i] != ',' && s[i] != ']' && s[i] != '}') ++i;  // a number or a literal
  return i == s.size() ? kEnd : i;
}

// The names of the first object's members, with their quotes, if it is one whose
// members an assignment in the page makes as JSON.parse does: names without an
// escape, none twice, no "__proto__".
std::optional<std::vector<std::string_view>> first_names(std::string_view s, std::size_t i) {
  std::vector<std::string_view> names;
  if (i >= s.size() || s[i] != '{') return std::nullopt;
  for (++i;;) {
    bool escaped = false;
    if (i >= s.size() || s[i] != '"') return std::nullopt;
    const std::size_t name_end = string_end(s, i, escaped);
    if (name_end == kEnd || name_end >= s.size() || s[name_end] != ':') return std::nullopt;
    const std::string_view name = s.substr(i, name_end - i);
    if (name.find('\\') != kEnd || name == "\"__proto__\"") return std::nullopt;
    for (const auto n : names)
      if (n == name) return std::nullopt;
    names.push_back(name);
    const std::size_t end = value_end(s, name_end + 1, escaped);
    if (end == kEnd || end >= s.size()) return std::nullopt;
    if (s[end] == '}') return names;
    if (s[end] != ',') return std::nullopt;
    i = end + 1;
  }
}

// A list of two or more objects whose members bear the same names in the same
// order, as {"ok":true,"columns":[names],"value":[[values],…]} with every scalar
// beyond ASCII escaped: each name once instead of once an object, which the
// bridge's script rebuilds into the same objects. Nothing where the list is of
// another shape.
std::optional<std::string> column_envelope(std::string_view s) {
  if (s.size() < 2 || s[0] != '[' || s[1] != '{') return std::nullopt;
  const auto names = first_names(s, 1);
  if (!names) return std::nullopt;
  std::string out;
  out.reserve(s.size() / 2 + 64);
  out += "{\"ok\":true,\"columns\":[";
  for (std::size_t k = 0; k < names->size(); ++k) {
    if (k > 0) out += ',';
    out.append((*names)[k]);
  }
  out += "],\"value\":[";
  std::size_t i = 1;
  std::size_t rows = 0;
  for (;;) {
    if (i >= s.size() || s[i] != '{') return std::nullopt;
    ++i;
    out += rows++ == 0 ? "[" : ",[";
    for (std::size_t k = 0; k < names->size(); ++k) {
      const std::string_view name = (*names)[k];
      if (s.compare(i, name.size(), name) != 0 || i + name.size() >= s.size() || s[i + name.size()] != ':')
        return std::nullopt;
      i += name.size() + 1;
      bool beyond = false;
      const std::size_t end = value_end(s, i, beyond);
      if (end == kEnd || end >= s.size() || s[end] != (k + 1 == names->size() ? '}' : ',')) return std::nullopt;
      if (k > 0) out += ',';
      if (beyond)
        append_ascii(out, s.substr(i, end - i));
      else
        out.append(s.substr(i, end - i));
      i = end + 1;
    }
    out += ']';
    if (i >= s.size()) return std::nullopt;
    if (s[i] == ']') break;
    if (s[i] != ',') return std::nullopt;
    ++i;
  }
  if (rows < 2 || i + 1 != s.size()) return std::nullopt;
  out += "]}";
  return out;
}

}  // namespace

std::string bridge_envelope_text(const Reply& reply) {
  if (reply.ok) {
    const auto& v = reply.value;
    if (v.is_binary() && v.get_binary().has_subtype() &&
        v.get_binary().subtype() == velmoran::json::kWrittenTextSubtype) {
      const auto& bytes = v.get_binary();
      if (auto rows = column_envelope({reinterpret_cast<const char*>(bytes.data()), bytes.size()})) return *rows;
    } else if (v.is_array() && v.size() >= 2 && v[0].is_object()) {
      // Written once: a list of another shape leaves as the plain envelope of the same text.
      std::string out(kResolvedOpen);
      const std::size_t at = out.size();
      velmoran::json::dump_to(out, v);
      if (auto rows = column_envelope(std::string_view(out).substr(at))) return *rows;
      out += '}';
      return ascii_json(std::move(out));
    }
  }
  return ascii_json(envelope_text(reply));
}

namespace {
thread_local std::function<void()> pending_after_delivery;
}

void after_delivery(std::function<void()> action) { pending_after_delivery = std::move(action); }

std::function<void()> take_after_delivery() { return std::exchange(pending_after_delivery, {}); }

void reply_delivered(Reply& reply) {
  if (auto step = std::exchange(reply.delivered, {})) step();
}

std::string bridge_script(std::string_view page_token) {
  // Only this script, in the top-level document, knows the token: the handler is
  // reachable from every frame, but a message without the token is refused. The
  // post function is taken before any page script runs, so none can listen in.
  std::string script = R"JS((() => {
  if (window.__VELMORAN__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velmoran;
  const post = handler ? Function.prototype.bind.call(handler.postMessage, handler) : null;
  const page = '@TOKEN@';
  const listeners = new Map();
  let nextId = 1;
  // A list of like objects travels as their names once and a row of values each.
  function records(names, rows) {
    const list = [];
    for (const row of rows) {
      const record = {};
      for (let k = 0; k < names.length; k++) record[names[k]] = row[k];
      list.push(record);
    }
    return list;
  }
  function invoke(cmd, args) {
    if (!post) return Promise.reject('bridge unavailable');
    let msg;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) msg = { cmd: String(cmd), raw: true, page };
    else msg = { cmd: String(cmd), args: args === undefined ? {} : args, page };
    return post(msg).then((text) => {
      const reply = JSON.parse(text);
      if (reply.ok) return reply.columns ? records(reply.columns, reply.value) : reply.value;
      throw reply.value;
    });
  }
  function listen(event, callback) {
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, callback);
    return () => { const m = listeners.get(event); if (m) m.delete(id); };
  }
  function emit(event, payload) {
    const m = listeners.get(event);
    if (!m) return;
    for (const cb of Array.from(m.values())) {
      try { cb({ event, payload }); } catch (e) { console.error(e); }
    }
  }
  Object.defineProperty(window, '__VELMORAN__', {
    value: Object.freeze({ invoke, listen, __emit: emit }),
    writable: false, configurable: false, enumerable: false,
  });
})();)JS";
  script.replace(script.find("@TOKEN@"), 7, page_token);
  return script;
}

}  // namespace velmoran::host
