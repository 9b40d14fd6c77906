#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "host/window.hpp"

#include "host/call.hpp"
#include "json/dump.hpp"
#include "text/utf8.hpp"

namespace velmoran::host {

std::string envelope_text(const Reply& reply) {
  std::string out(reply.ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"value\":");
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

}  // namespace

std::string ascii_json(std::string text) {
  // JSON's syntax is ASCII: every byte beyond it lies inside a string, where an escape means the same.
  std::size_t i = ascii_run(text, 0);
  if (i == text.size()) return text;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  const std::string_view s(text);
  out.append(s.substr(0, i));
  auto unit = [&](char32_t u) {
    const char e[6] = {'\\', 'u', kHex[(u >> 12) & 0xF], kHex[(u >> 8) & 0xF], kHex[(u >> 4) & 0xF], kHex[u & 0xF]};
    out.append(e, 6);
  };
  while (i < s.size()) {
    const text::Scalar c = text::decode_at(s, i);
    const char32_t v = c.valid ? c.value : U'\uFFFD';
    if (v > 0xFFFF) {
      unit(0xD800 + ((v - 0x10000) >> 10));
      unit(0xDC00 + ((v - 0x10000) & 0x3FF));
    } else {
      unit(v);
    }
    i += c.size;
    const std::size_t plain = ascii_run(s, i);
    out.append(s.substr(i, plain - i));
    i = plain;
  }
  return out;
}

std::string bridge_envelope_text(const Reply& reply) { return ascii_json(envelope_text(reply)); }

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
  function invoke(cmd, args) {
    if (!post) return Promise.reject('bridge unavailable');
    let msg;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) msg = { cmd: String(cmd), raw: true, page };
    else msg = { cmd: String(cmd), args: args === undefined ? {} : args, page };
    return post(msg).then((text) => {
      const reply = JSON.parse(text);
      if (reply.ok) return reply.value;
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
