#include "db/database_state.hpp"

namespace velmoran::db {

std::mutex& key_file_lock() {
  static std::mutex mu;
  return mu;
}

}  // namespace velmoran::db
