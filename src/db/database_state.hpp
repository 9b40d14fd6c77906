#pragma once
#include <mutex>

namespace velmoran::db {

// Shared state of the encrypted store: behind one lock, the connection pool of
// the unlocked database; empty while locked. (The pool arrives with the store.)
class DatabaseState {
 public:
  DatabaseState() = default;
  std::mutex& mutex() { return mu_; }

 private:
  std::mutex mu_;
};

}  // namespace velmoran::db
