#pragma once
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "commands/command.hpp"
#include "db/database_state.hpp"
#include "error/app_error.hpp"
#include "host/application.hpp"
#include "host/refusals.hpp"
#include "json/kind.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "records/text_limits.hpp"
#include "transcribe/dictation_state.hpp"

// The shape of every command wrapper: take the states and the application
// handle, read the JSON arguments in declared order (the first that fails
// decides the plain-text refusal and the body is not called; a text longer than
// its field's limit is refused as a Validation error), call the body,
// write its reply or its error. A wrapper is declared once, as its parameters;
// the same declaration binds the call and describes the command.
namespace velmoran::commands::wrap {

struct Binding {
  host::Application& app;
  const host::Call& call;
  const std::string& command;
};

// The member `key` of the call's arguments; nullptr when absent or when the
// arguments are not an object.
const json::Args* lookup(const json::Args& args, std::string_view key);

// A managed state, looked up by type.
template <class S>
struct State {
  std::string_view key;
  using held_type = std::shared_ptr<S>;

  void declare(Signature& s) const { s.uses.emplace_back(key); }
  std::expected<held_type, std::string> bind(const Binding& b) const {
    auto state = b.app.template state<S>();
    if (!state) return std::unexpected(host::refusal::state_not_managed(b.command, key));
    return state;
  }
  static S& pass(held_type& h) { return *h; }
};

// The running application; always there.
struct AppHandle {
  using held_type = host::Application*;

  void declare(Signature& s) const { s.uses.emplace_back("app"); }
  std::expected<held_type, std::string> bind(const Binding& b) const { return &b.app; }
  static host::Application& pass(held_type& h) { return *h; }
};

// The refusal of a text argument, or of a text field of a record argument, that is
// longer than its field's limit (records/text_limits.hpp).
template <class T>
std::optional<AppError> overlong_texts(std::string_view command, std::string_view key, const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (auto refused = records::overlong_text(command, key, value)) return AppError::validation(std::move(*refused));
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    if (value) return overlong_texts(command, key, *value);
  } else if constexpr (json::Record<T>) {
    std::optional<AppError> refused;
    json::for_each_field(T::fields(), [&](const auto& f) {
      using M = typename std::remove_cvref_t<decltype(f)>::member_type;
      if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, std::optional<std::string>>)
        refused = overlong_texts(T::kName, f.key, value.*(f.member));
      return !refused;
    });
    return refused;
  }
  return std::nullopt;
}

// A JSON argument of kind T (an optional T may be absent or null).
template <class T>
struct Arg {
  std::string_view key;
  using held_type = T;

  void declare(Signature& s) const { s.args.push_back({std::string(key), json::kind_name<T>()}); }
  std::expected<held_type, std::string> bind(const Binding& b) const {
    using namespace host::refusal;
    if (b.call.raw_body) return std::unexpected(invalid_args(b.command, key, bytes_payload(b.command, key)));
    const json::Args* value = lookup(b.call.args, key);
    if (value == nullptr) {
      if constexpr (json::is_optional_v<T>)
        return T{};
      else
        return std::unexpected(invalid_args(b.command, key, missing_key(b.command, key)));
    }
    auto read = json::read<T>(*value);
    if (!read) return std::unexpected(invalid_args(b.command, key, read.error()));
    return std::move(*read);
  }
  std::optional<AppError> refuse(const Binding& b, const held_type& h) const {
    return overlong_texts(b.command, key, h);
  }
  static decltype(auto) pass(const held_type& h) {
    if constexpr (std::is_same_v<T, json::SecretText>)
      return (h.value());
    else
      return (h);
  }
};

inline constexpr State<db::DatabaseState> kDb{"dbState"};
inline constexpr State<transcribe::DictationState> kDictation{"state"};
inline constexpr AppHandle kApp{};
template <class T>
constexpr Arg<T> arg(std::string_view key) {
  return {key};
}

template <class T, class E>
host::Reply to_reply(std::expected<T, E>& result) {
  if (!result) {
    if constexpr (std::is_same_v<E, AppError>)
      return host::Reply::reject(result.error().to_json());
    else
      return host::Reply::reject(json::Value(result.error()));
  }
  if constexpr (std::is_void_v<T>)
    return host::Reply::resolve(nullptr);
  else if constexpr (json::is_written_v<T>)
    return host::Reply::resolve(std::move(result->value));
  else
    return host::Reply::resolve(json::write(*result));
}

template <std::size_t I, class Body, class Params, class Held>
host::Reply bind_from(const Binding& b, const Body& body, const Params& params, Held& held) {
  if constexpr (I == std::tuple_size_v<Params>) {
    auto result = [&]<std::size_t... K>(std::index_sequence<K...>) {
      return std::invoke(body, std::tuple_element_t<K, Params>::pass(*std::get<K>(held))...);
    }
    (std::make_index_sequence<I>{});
    return to_reply(result);
  } else {
    auto bound = std::get<I>(params).bind(b);
    if (!bound) return host::Reply::reject(json::Value(std::move(bound.error())));
    // A text beyond its limit is refused before the body runs, so it takes no lock and stores nothing.
    if constexpr (requires { std::get<I>(params).refuse(b, *bound); })
      if (auto refused = std::get<I>(params).refuse(b, *bound)) return host::Reply::reject(refused->to_json());
    std::get<I>(held).emplace(std::move(*bound));
    return bind_from<I + 1>(b, body, params, held);
  }
}

// A command: its name, how it runs, its body and its parameters in order
// (states and handle first, then the JSON arguments).
template <class Body, class... P>
CommandDef define(std::string_view name, RunKind run, Body body, P... params) {
  using Result = std::invoke_result_t<const Body&, decltype(P::pass(std::declval<typename P::held_type&>()))...>;
  Signature signature{std::string(name), run, {}, {}, json::kind_name<typename Result::value_type>()};
  (params.declare(signature), ...);
  Handler handler = [command = std::string(name), body, all = std::tuple<P...>(params...)](host::Application& app,
                                                                                           const host::Call& call) {
    const Binding b{app, call, command};
    std::tuple<std::optional<typename P::held_type>...> held;
    return bind_from<0>(b, body, all, held);
  };
  return {std::move(signature), std::move(handler)};
}

}  // namespace velmoran::commands::wrap
