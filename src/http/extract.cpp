/*
 * Reads a request's body within the size limit and answers input that was refused. read_body gives
 * either a view of the bytes or a RequestRefusal, and refusal_reply turns a refusal into the
 * reply.
 */
#include "http/extract.hpp"

#include "common/log.hpp"

namespace quorvane::http {

Reply refusal_reply(const records::RequestRefusal& refusal) {
    // Returns before the debug line, so a busy refusal is not logged here.
    if (refusal.kind == records::RefusalKind::server_busy) return busy_reply();
    // The log line never quotes the refused input.
    log::debug("quorvane_api", "request refused: {} {}", refusal.kind_name(), refusal.log_text);
    return text_reply(static_cast<http::status>(refusal.status()), refusal.text);
}

boost::asio::awaitable<std::expected<std::string_view, records::RequestRefusal>> read_body(Request& req) {
    if (req.body_reader) {
        auto read = co_await req.body_reader->read_all(records::max_body_bytes);
        using Outcome = BodyReader::Outcome;
        if (read.outcome == Outcome::too_large) co_return std::unexpected(records::RequestRefusal::body_too_large());
        if (read.outcome == Outcome::busy) co_return std::unexpected(records::RequestRefusal::server_busy());
        if (read.outcome == Outcome::fields_too_large)
            co_return std::unexpected(records::RequestRefusal::fields_too_large());
        if (read.outcome == Outcome::unreadable)
            co_return std::unexpected(records::RequestRefusal::body_unreadable(read.transport_text));
    }
    // The view points into the request's own body, so `req` must outlive it. The size is checked
    // here for a request without a reader too; exactly max_body_bytes still passes.
    std::string_view body = req.http.body();
    if (body.size() > records::max_body_bytes) co_return std::unexpected(records::RequestRefusal::body_too_large());
    co_return body;
}

}  // namespace quorvane::http
