// Diagnostics of the score service on standard error, one line each, at most ten a second (then
// one line that counts those left out). Never pass a token.
#pragma once
#include <string_view>

namespace server {

void logProblem(std::string_view what);
void setProblemLogQuiet(bool quiet);   // tests that provoke failures on purpose

} // namespace server
