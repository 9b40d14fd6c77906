#pragma once
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/command.hpp"

namespace velmoran::app {

// The wrappers built so far, by command name.
class HandlerMap {
 public:
  void add(std::string_view name, Handler handler) { map_[std::string(name)] = std::move(handler); }
  const Handler* find(std::string_view name) const {
    auto it = map_.find(std::string(name));
    return it == map_.end() ? nullptr : &it->second;
  }
  std::size_t size() const { return map_.size(); }

 private:
  std::unordered_map<std::string, Handler> map_;
};

// All registered wrappers, built once. A command of the table without a wrapper
// answers AppError Internal "not implemented" (commands/not_implemented.hpp).
const HandlerMap& handlers();

}  // namespace velmoran::app
