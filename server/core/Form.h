// Form: the fields of an application/x-www-form-urlencoded body, in the order they were sent.
// Repeated names (the query's "data[]") keep every value.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// Splits on '&' and the first '=' of each pair and decodes '+' and %XX escapes. Never fails:
// whatever a field holds is left for validation to judge.
FormFields parseForm(std::string_view body);

} // namespace server
