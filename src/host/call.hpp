#pragma once
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace velmoran::host {

// What the page receives for one call: resolve (ok) or reject with `value`.
// Ordered, so that records keep their members in their declared order; written
// out with velmoran::json::dump.
struct Reply {
  bool ok = false;
  nlohmann::ordered_json value;
  // Run by the transport once the reply has been handed on to the page (a step
  // that must wait until the page has what the reply carries).
  std::function<void()> delivered;

  static Reply resolve(nlohmann::ordered_json v) { return {true, std::move(v)}; }
  static Reply reject(nlohmann::ordered_json v) { return {false, std::move(v)}; }
};

// The text the page parses for one reply, {"ok":…,"value":…}, written in one
// buffer: a large reply is not copied again on its way into the envelope.
std::string envelope_text(const Reply& reply);

// The same envelope for the window's bridge, every character beyond ASCII written
// as its \u escape: the page parses the same value, and WebKit keeps an all-ASCII
// text at one byte a character on its way to the page and in the page's parse.
std::string bridge_envelope_text(const Reply& reply);

// `text`, valid JSON, with every scalar beyond ASCII as its \u escape (a pair of
// surrogates above U+FFFF), ill-formed bytes as \ufffd; ASCII text is returned as it is.
std::string ascii_json(std::string text);

// Asks for `action` to run once the reply of the command running on this thread
// has been delivered; the dispatcher moves it into that reply.
void after_delivery(std::function<void()> action);
std::function<void()> take_after_delivery();

// Runs the reply's delivered step, once. Transports call it after writing the reply.
void reply_delivered(Reply& reply);

// One call from the page as the bridge delivers it.
struct Call {
  std::string name;
  nlohmann::json args = nlohmann::json::object();  // the page's JSON arguments
  bool raw_body = false;                           // the call carried raw bytes instead of a JSON object
};

using Responder = std::function<void(Reply)>;
// The bridge's way into the program: false when no one takes the call's name.
using Dispatch = std::function<bool(Call call, Responder respond)>;

}  // namespace velmoran::host
