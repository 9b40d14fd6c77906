#pragma once
#include <string>

namespace velmoran::host {

// A fresh token: 32 random bytes, hex (the window's page bridge, the test server's run).
std::string fresh_token();

}  // namespace velmoran::host
