// What a release must not hold, planted in a program of its own: a function of the
// program's own code exported (linked with --export-dynamic) and a path of the test
// transport. The release check must fail on both.
#include <cstdio>

namespace velmoran::planted {
__attribute__((noinline)) const char* invoke_path() { return "/__velmoran/invoke"; }
}  // namespace velmoran::planted

int main() { std::puts(velmoran::planted::invoke_path()); }
