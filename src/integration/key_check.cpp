/*
 * Lets a request through to its handler only when its authorization value splits into a key and
 * that key verifies. The value passes from the header to presented_api_key, which answers id and
 * secret as views, and from there to access::verify_api_key. The company found is put in
 * request.integration_company before next runs, and integration_ctx reads that same field back for
 * the handler.
 */
#include "integration/key_check.hpp"

#include <algorithm>

#include "access/service.hpp"
#include "common/ascii_case.hpp"
#include "common/white_space.hpp"
#include "records/error_catalogue.hpp"

namespace quorvane::integration {
namespace {

namespace asio = boost::asio;

// The scheme and the one space after it; the scheme's case does not matter
// (bearer, Bearer and BEARER are the same scheme).
constexpr std::string_view bearer_scheme = "Bearer ";

bool presents_bearer_scheme(std::string_view authorization) {
    return authorization.size() >= bearer_scheme.size() &&
           equals_ignoring_ascii_case(authorization.substr(0, bearer_scheme.size()), bearer_scheme);
}

bool is_header_text(std::string_view value) {
    // Bytes of 128 and up fail whether char is signed (negative, so below 32) or unsigned (above
    // 126).
    return std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 32 && c <= 126); });
}

http::Reply unauthorized() {
    return http::error_key_reply(http::status::unauthorized, records::error_keys::integration_unauthorized);
}

}  // namespace

std::optional<IntegrationCtx> integration_ctx(const http::Request& request) {
    if (!request.integration_company) return std::nullopt;
    return IntegrationCtx{*request.integration_company};
}

std::optional<PresentedKey> presented_api_key(std::string_view authorization) {
    if (!is_header_text(authorization) || !presents_bearer_scheme(authorization)) return std::nullopt;
    auto key = trim_white_space(authorization.substr(bearer_scheme.size()));
    if (!key.starts_with(access::key_product_prefix)) return std::nullopt;
    key.remove_prefix(access::key_product_prefix.size());
    // Only the first underscore splits: after the prefix, "ab_cd_ef" is id "ab" and secret
    // "cd_ef", while "ab" alone is refused.
    const auto separator = key.find('_');
    if (separator == std::string_view::npos) return std::nullopt;
    return PresentedKey{key.substr(0, separator), key.substr(separator + 1)};
}

asio::awaitable<http::Reply> require_api_key(const http::AppState& state, http::Request& request,
                                             const http::Handler& next) {
    const auto authorization = request.single_header("authorization");
    // The parts are views, so the header text must outlive the lookup below.
    const auto presented = authorization ? presented_api_key(*authorization) : std::nullopt;
    if (!presented) co_return unauthorized();

    // Every refusal looks the same, a failed key lookup included.
    auto company = co_await access::verify_api_key(state, presented->id, presented->secret);
    // The outer test catches a failed lookup, the inner one a lookup without a company; the double
    // dereference needs both.
    if (!company || !*company) co_return unauthorized();
    request.integration_company = std::move(**company);
    co_return co_await next(state, request);
}

}  // namespace quorvane::integration
