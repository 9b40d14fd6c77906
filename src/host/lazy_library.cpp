/*
 * Looks up symbols in libraries opened at first use and keeps every handle in a map; none is
 * closed here, so symbols found stay usable.
 */
#include "host/lazy_library.hpp"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

#include "host/logging.hpp"

namespace velmoran::host {

void* lazy_symbol(const char* soname, const char* name) {
  static std::mutex mu;
  static std::map<std::string, void*> handles;
  void* handle = nullptr;
  {
    std::lock_guard lock(mu);
    auto it = handles.find(soname);
    if (it == handles.end()) {
      handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) {
        const char* why = dlerror();
        log::errorf("velmoran_lib::host", "Cannot load {}: {}", soname, why ? why : "unknown");
      }
      // A null handle is stored too, so a failed load is neither retried nor logged again.
      it = handles.emplace(soname, handle).first;
    }
    handle = it->second;
  }
  return handle == nullptr ? nullptr : dlsym(handle, name);
}

}  // namespace velmoran::host
