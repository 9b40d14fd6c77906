#pragma once

// Libraries that only some commands need (HTTP for updates and support, audio for
// dictation) are opened on first use instead of at program start: loading them and
// their dependencies at start costs tens of milliseconds before the window shows.

namespace velmoran::host {

// The symbol `name` of the shared library `soname`, opened once on first use;
// nullptr when the library or the symbol cannot be found (logged once per library).
void* lazy_symbol(const char* soname, const char* name);

}  // namespace velmoran::host

// Inside a forwarding function: `f`, the library's function of the same name, or
// nullptr. decltype keeps the real symbol out of the link.
#define VELMORAN_LAZY_FN(soname, name) \
  static auto* const f = reinterpret_cast<decltype(&::name)>(::velmoran::host::lazy_symbol(soname, #name))

// A forwarding function `name` in the namespace where it stands: the library's
// function of that name, or `fallback`, what the library answers when it cannot
// start, while the library cannot be opened.
#define VELMORAN_LAZY_CALL(soname, name, fallback) \
  template <class... A>                            \
  auto name(A... a) {                              \
    VELMORAN_LAZY_FN(soname, name);                \
    return f ? f(a...) : fallback;                 \
  }
// The same for a function that returns nothing: without the library it does nothing.
#define VELMORAN_LAZY_VOID(soname, name) \
  template <class... A>                  \
  void name(A... a) {                    \
    VELMORAN_LAZY_FN(soname, name);      \
    if (f) f(a...);                      \
  }
