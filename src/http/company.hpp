#pragma once
#include <optional>
#include <string>

namespace quorvane::http {

// The company of a request: `company_id` without white space at both ends,
// "default" when absent or blank.
std::string company_or_default(const std::optional<std::string>& company_id);

}  // namespace quorvane::http
