#pragma once
// SQLite's memory methods, installed before main: every block is zeroed before it
// goes back, so that no key or statement value stays behind in the heap.

namespace velmoran::db {

// True: a program whose methods could not be set has already ended.
bool wiping_memory_installed();

}  // namespace velmoran::db
