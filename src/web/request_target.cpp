/*
 * Splits a request target into path and query by first cutting an absolute form down to its origin
 * form. Both results are views into the caller's text, which must outlive them, except the literal
 * "/".
 */
#include "web/request_target.hpp"

#include "common/ascii_case.hpp"

namespace quorvane::web {

namespace {

bool starts_with_scheme(std::string_view target, std::string_view scheme) {
    return target.size() >= scheme.size() && equals_ignoring_ascii_case(target.substr(0, scheme.size()), scheme);
}

}  // namespace

std::pair<std::string_view, std::string_view> split_target(std::string_view target) {
    bool absolute = false;
    for (std::string_view scheme : {"http://", "https://"}) {
        if (!starts_with_scheme(target, scheme)) continue;
        // Drop the scheme and the authority: what follows is the origin form.
        auto rest = target.substr(scheme.size());
        auto authority_end = rest.find_first_of("/?");
        target = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
        absolute = true;
        break;
    }
    auto q = target.find('?');
    std::string_view path = target.substr(0, q);
    std::string_view query = q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
    if (absolute && path.empty()) path = "/";
    return {path, query};
}

}  // namespace quorvane::web
