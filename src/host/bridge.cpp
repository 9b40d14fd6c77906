#include "host/window.hpp"

#include "host/call.hpp"
#include "json/dump.hpp"

namespace velmoran::host {

std::string envelope_text(const Reply& reply) {
  std::string out(reply.ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"value\":");
  velmoran::json::dump_to(out, reply.value);
  out += '}';
  return out;
}

const char* bridge_script() {
  return R"JS((() => {
  if (window.__VELMORAN__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velmoran;
  const listeners = new Map();
  let nextId = 1;
  function invoke(cmd, args) {
    if (!handler) return Promise.reject('bridge unavailable');
    let msg;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) msg = { cmd: String(cmd), raw: true };
    else msg = { cmd: String(cmd), args: args === undefined ? {} : args };
    return handler.postMessage(msg).then((text) => {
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
}

}  // namespace velmoran::host
