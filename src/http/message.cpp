/*
 * Looks up a request's parameters and headers, and builds the small replies that handlers return.
 * The lookups give views into the request's own storage, so a result must not outlive it. The JSON
 * replies all end in the string form of json_text_reply(), and each builder calls
 * prepare_payload() after the body is set, because the length header is derived from it.
 */
#include "http/message.hpp"

#include <iterator>

#include "records/record_text_writer.hpp"

namespace quorvane::http {

namespace {
std::string_view find_header(const HttpRequest& req, std::string_view name) {
    auto it = req.find(name);
    return it == req.end() ? std::string_view{} : std::string_view(it->value());
}
}  // namespace

std::string_view Request::param(std::string_view name) const {
    // The first pair wins when a name occurs twice.
    for (const auto& [key, value] : params)
        if (key == name) return value;
    return {};
}

std::string_view Request::header(std::string_view name) const { return find_header(http, name); }

std::optional<std::string_view> Request::single_header(std::string_view name) const {
    const auto [first, end] = http.equal_range(name);
    // A second field of the same name leaves an element after `first`, so no value is picked,
    // where header() would return the first.
    if (first == end || std::next(first) != end) return std::nullopt;
    return std::string_view(first->value());
}

Reply json_text_reply(http::status status, std::string body) {
    // 11 is HTTP/1.1 in Beast's encoding: major times ten plus minor.
    Reply reply{status, 11};
    reply.set(http::field::content_type, "application/json");
    reply.body() = std::move(body);
    reply.prepare_payload();
    return reply;
}

Reply json_text_reply(http::status status, WholeText body) { return json_text_reply(status, std::move(body).text()); }

Reply json_text_ok(std::string body) { return json_text_reply(http::status::ok, std::move(body)); }

Reply error_key_reply(http::status status, std::string_view key) {
    return json_text_reply(status, records::object_text("error_key", key));
}

Reply text_reply(http::status status, std::string_view text) {
    Reply reply{status, 11};
    reply.set(http::field::content_type, "text/plain; charset=utf-8");
    reply.body() = std::string(text);
    reply.prepare_payload();
    return reply;
}

Reply write_reply(std::string_view id, std::string_view status) {
    return json_text_ok(records::object_text("id", id, "status", status));
}

Reply empty_reply(http::status status) {
    Reply reply{status, 11};
    reply.prepare_payload();
    return reply;
}

}  // namespace quorvane::http
