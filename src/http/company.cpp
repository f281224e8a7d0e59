/*
 * Picks the company a request works under, trimming a view of the id and copying only the outcome.
 */
#include "http/company.hpp"

#include "common/white_space.hpp"

namespace quorvane::http {

std::string company_or_default(const std::optional<std::string>& company_id) {
    const auto trimmed = company_id ? trim_white_space(*company_id) : std::string_view{};
    return trimmed.empty() ? std::string("default") : std::string(trimmed);
}

}  // namespace quorvane::http
