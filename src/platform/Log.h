// Diagnostics for developers, on standard error. Never pass a secret (token, key) to these.
#pragma once
#include <string_view>

namespace platform {

void logWarning(std::string_view what);
void setLogQuiet(bool quiet);   // tests that provoke failures on purpose keep their output clean

} // namespace platform
