#include "db/wiping_memory.hpp"

#include <malloc.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "json/secret.hpp"

namespace velmoran::db {

namespace {

// SQLite's memory: the system allocator, with every block zeroed before it goes
// back. Key files pass the master key through the page cache and statement values
// in the clear, and free() would leave it in the heap. SQLCipher's own wiping
// (cipher_memory_security) also locks every block in memory and cannot be turned
// off again; its initialisation wraps these methods, whichever it uses.
int usable_size(void* p) { return static_cast<int>(malloc_usable_size(p)); }

void* wiping_malloc(int n) { return std::malloc(static_cast<std::size_t>(n)); }

void wiping_free(void* p) {
  json::wipe(p, malloc_usable_size(p));
  std::free(p);
}

// Never realloc(): a block it moves, or the tail it cuts off, is freed unwiped.
// A block that shrinks by less than half stays as it is.
void* wiping_realloc(void* p, int n) {
  const std::size_t old_size = malloc_usable_size(p);
  const auto size = static_cast<std::size_t>(n);
  if (size <= old_size && size >= old_size / 2) return p;
  void* moved = std::malloc(size);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, p, size < old_size ? size : old_size);
  wiping_free(p);
  return moved;
}

int round_up_8(int n) { return (n + 7) & ~7; }
int no_init(void*) { return SQLITE_OK; }
void no_shutdown(void*) {}

// Before SQLite's first use: the methods can be set only while it is not yet
// initialised. A program in which that failed would leave the master key behind.
const bool wiping_methods_set = [] {
  static const sqlite3_mem_methods methods{wiping_malloc, wiping_free, wiping_realloc, usable_size,
                                           round_up_8,    no_init,     no_shutdown,    nullptr};
  if (sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) != SQLITE_OK) {
    std::fputs("SQLite's memory methods could not be set\n", stderr);
    std::abort();
  }
  return true;
}();

}  // namespace

bool wiping_memory_installed() { return wiping_methods_set; }

}  // namespace velmoran::db
