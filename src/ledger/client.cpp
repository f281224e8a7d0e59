/*
 * Talks to the ledger over HTTP: one call checks that it answers, the other posts a booking and
 * returns its result. Both build the address and request the same way, refuse before sending if
 * the token may not travel to that address, and then await the reply through the state's blocking
 * member. Failures come back as validation errors carrying a catalogue key, with further detail in
 * the log for some of them.
 */
#include "ledger/client.hpp"

#include <chrono>

#include "common/log.hpp"
#include "common/white_space.hpp"
#include "outgoing/call.hpp"
#include "outgoing/http_client.hpp"
#include "records/error_catalogue.hpp"

namespace quorvane::ledger {
namespace {

namespace asio = boost::asio;
using http::ApiResult;

constexpr std::string_view unreachable = records::error_keys::ledger_unreachable;
// Goes to the log only; the caller gets the same unreachable key as for a ledger that does not
// answer.
constexpr std::string_view insecure_token = "token only sent over https or to a loopback host";

void warn_unreachable(const std::string& url, std::string_view why) {
    log::warn(ledger_log_target, "Palomesh onbereikbaar ({}): {}", outgoing::url_for_log(url),
              outgoing::body_for_log(why));
}

// A request to `url` with the bearer token when there is one; nullopt when the
// token may not go there.
std::optional<outgoing::HttpClientRequest> ledger_request(std::string method, std::string url, std::string_view token) {
    outgoing::HttpClientRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.connect_timeout = std::chrono::seconds(10);
    request.total_timeout = std::chrono::seconds(30);
    // A token of only white space counts as none: the request then goes out without the header,
    // and the address is not checked for credentials.
    const std::string_view trimmed = trim_white_space(token);
    if (!trimmed.empty()) {
        if (!outgoing::credentials_may_travel(request.url)) return std::nullopt;
        request.headers.emplace_back("Authorization", "Bearer " + std::string(trimmed));
    }
    return request;
}

// Goes by the wording of the message, so a change to that text in the HTTP client would change
// which error send_booking returns.
bool is_timeout(const outgoing::HttpClientError& error) { return error.message.find("timed out") != std::string::npos; }

}  // namespace

// The texts are taken by value so that the coroutine owns them while suspended; the state is a
// reference and must outlive the call.
asio::awaitable<ApiResult<void>> check_ledger(const http::AppState& state, std::string ledger_url, std::string token) {
    const std::string url = ledger_address(ledger_url, health_path);
    auto request = ledger_request("GET", url, token);
    if (!request) {
        warn_unreachable(url, insecure_token);
        co_return std::unexpected(http::validation_error(std::string(unreachable)));
    }
    request->max_reply_bytes = 0;  // the status decides
    auto reply = co_await outgoing::send_http_on(state.blocking, std::move(*request));
    // Anything outside 200 to 299 fails, so a 302 counts as unreachable just as a missing reply
    // does.
    if (!reply || reply->status < 200 || reply->status > 299)
        co_return std::unexpected(http::validation_error(std::string(unreachable)));
    co_return ApiResult<void>{};
}

asio::awaitable<ApiResult<BookResult>> send_booking(const http::AppState& state, std::string ledger_url,
                                                    std::string token, const BookingDocument& document) {
    const std::string url = ledger_address(ledger_url, booking_path);
    auto request = ledger_request("POST", url, token);
    if (!request) {
        warn_unreachable(url, insecure_token);
        co_return std::unexpected(http::validation_error(std::string(unreachable)));
    }
    request->headers.emplace(request->headers.begin(), "Content-Type", "application/json");
    // The document is read here, before the first suspension, and not again after it; it must
    // still be alive when the coroutine starts running.
    request->body = booking_document_text(document);

    auto reply = co_await outgoing::send_http_on(state.blocking, std::move(*request));
    if (!reply) {
        // A body that broke off after the head is a reply that cannot be read;
        // no head at all, or a time-out, is no response.
        if (reply.error().head_received && !is_timeout(reply.error()))
            co_return std::unexpected(
                http::validation_error(records::error_keys::ledger_failed_with_reason + reply.error().message));
        warn_unreachable(url, reply.error().message);
        co_return std::unexpected(http::validation_error(std::string(unreachable)));
    }
    // The status is tested before the body is parsed, so a 500 with a well-formed result in it is
    // still a failure. The reply's body goes to the log, while the caller gets just the key.
    if (reply->status < 200 || reply->status > 299) {
        log::warn(ledger_log_target, "Palomesh /sales-invoices/book gaf {}: {}", outgoing::status_text(reply->status),
                  outgoing::body_for_log(reply->body));
        co_return std::unexpected(http::validation_error(records::error_keys::ledger_failed));
    }
    auto result = read_book_result(reply->body);
    if (!result)
        co_return std::unexpected(http::validation_error(std::string(records::error_keys::ledger_failed_with_reason) +
                                                         "error decoding response body"));
    // A result with already_booked set is returned as a success too; telling the two cases apart
    // is left to the caller.
    co_return std::move(*result);
}

}  // namespace quorvane::ledger
