/*
 * Builds the API's errors and turns them into replies and texts. The factories fill the fields
 * that a kind uses, and reply_form maps the kind to a status and message key, from which error_key
 * and error_response work. display_text and debug_text go by the kind too, but show the reason
 * that most replies leave out. The error_response that takes a request also leaves a trace for the
 * log: a warning for a 503, a noted failure for a 500.
 */
#include "http/api_error.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <utility>

#include "common/log.hpp"
#include "common/utf8.hpp"
#include "http/error_reply.hpp"
#include "http/large_reply.hpp"
#include "records/error_catalogue.hpp"

namespace quorvane::http {
namespace {

using Kind = ApiError::Kind;

// Leaves entity and id empty; with_record is the counterpart that leaves the text empty.
ApiError with_text(Kind kind, std::string text) { return ApiError(kind, {}, {}, std::move(text)); }

ApiError with_record(Kind kind, std::string entity, std::string id) {
    return ApiError(kind, std::move(entity), std::move(id), {});
}

// An empty key marks the kinds whose text is itself meant for the client, here validation and
// access_denied.
struct ReplyForm {
    http::status status;
    std::string_view key;  // empty: the error's own text is the key
};

// Without a default label, a compiler's switch warning can point out a kind that has no case; such
// a kind would be answered as a 500.
ReplyForm reply_form(Kind kind) {
    switch (kind) {
        case Kind::not_found:
            return {http::status::not_found, records::error_keys::not_found};
        case Kind::already_exists:
            return {http::status::conflict, records::error_keys::already_exists};
        case Kind::validation:
            return {http::status::bad_request, {}};
        case Kind::auth_failed:
            return {http::status::unauthorized, records::error_keys::auth_failed};
        case Kind::access_denied:
            return {http::status::forbidden, {}};
        case Kind::rate_limited:
            return {http::status::too_many_requests, records::error_keys::rate_limited};
        case Kind::server_busy:
            return {http::status::service_unavailable, records::error_keys::server_busy};
        // These four share the 500 below, so the client cannot tell them apart.
        case Kind::storage:
        case Kind::import:
        case Kind::export_:
        case Kind::internal:
            break;
    }
    return {http::status::internal_server_error, records::error_keys::internal};
}

std::string_view kind_name(Kind kind) {
    switch (kind) {
        case Kind::not_found:
            return "NotFound";
        case Kind::already_exists:
            return "AlreadyExists";
        case Kind::validation:
            return "Validation";
        case Kind::auth_failed:
            return "AuthFailed";
        case Kind::access_denied:
            return "AccessDenied";
        case Kind::rate_limited:
            return "RateLimited";
        case Kind::server_busy:
            return "ServerBusy";
        case Kind::storage:
            return "Storage";
        case Kind::import:
            return "Import";
        case Kind::export_:
            return "Export";
        case Kind::internal:
            break;
    }
    return "Internal";
}

// The Display prefix of a one-text kind.
std::string_view display_prefix(Kind kind) {
    // The default covers internal, whose message is shown bare, and the two record kinds, which
    // display_text handles before it asks for a prefix.
    switch (kind) {
        case Kind::validation:
            return "Validation error: ";
        case Kind::auth_failed:
            return "Authentication failed: ";
        case Kind::access_denied:
            return "Access denied: ";
        case Kind::rate_limited:
            return "Too many requests: ";
        case Kind::server_busy:
            return "Server busy: ";
        case Kind::storage:
            return "Storage error: ";
        case Kind::import:
            return "Import error: ";
        case Kind::export_:
            return "Export error: ";
        default:
            return "";
    }
}

bool names_record(Kind kind) { return kind == Kind::not_found || kind == Kind::already_exists; }

// One UTF-8 sequence at the front of `text`: its code point and length, or
// U+FFFD and 1 for a byte that starts no valid sequence.
std::pair<char32_t, std::size_t> next_code_point(std::string_view text) {
    const Utf8Sequence next = decode_utf8(text);
    // Length 1 lets the caller step over just the bad byte and try again at the next. A real
    // U+FFFD is three bytes long, so the length also tells the two apart.
    if (!next.valid) return {0xFFFD, 1};
    return {next.code_point, next.length};
}

// A text in double quotes, with \" \\ \n \r \t \0 and \u{..} for other control characters.
std::string debug_quoted(std::string_view text) {
    // Works through the text one code point at a time. A byte that is not valid UTF-8 comes out as
    // the three bytes of U+FFFD, and other printable text is copied unchanged.
    std::string out = "\"";
    while (!text.empty()) {
        const auto [cp, len] = next_code_point(text);
        switch (cp) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
                else if (cp == 0xFFFD && len == 1)
                    out += "\xEF\xBF\xBD";
                else
                    out.append(text.substr(0, len));
        }
        text.remove_prefix(len);
    }
    return out + "\"";
}
}  // namespace

ApiError not_found(std::string entity, std::string id) {
    return with_record(Kind::not_found, std::move(entity), std::move(id));
}
ApiError already_exists(std::string entity, std::string id) {
    return with_record(Kind::already_exists, std::move(entity), std::move(id));
}
ApiError validation_error(std::string key) { return with_text(Kind::validation, std::move(key)); }
ApiError auth_failed(std::string reason) { return with_text(Kind::auth_failed, std::move(reason)); }
ApiError access_denied(std::string key) { return with_text(Kind::access_denied, std::move(key)); }
ApiError rate_limited(std::string reason) { return with_text(Kind::rate_limited, std::move(reason)); }
ApiError server_busy(std::string reason) { return with_text(Kind::server_busy, std::move(reason)); }
// The converting constructor in the header calls this function, so the result is built through
// with_text; returning `error` itself would convert through that constructor again and never end.
ApiError storage_error(const storage::StorageError& error) {
    using Storage = storage::StorageError::Kind;
    const bool busy = error.kind == Storage::no_turn || error.kind == Storage::no_room;
    return with_text(busy ? Kind::server_busy : Kind::storage, error.message);
}
ApiError import_error(std::string text) { return with_text(Kind::import, std::move(text)); }
ApiError export_error(std::string text) { return with_text(Kind::export_, std::move(text)); }
ApiError internal_error(std::string message) { return with_text(Kind::internal, std::move(message)); }
// The mark travels on through error_response into the Failure noted on the request.
ApiError already_logged(ApiError error) {
    error.logged = true;
    return error;
}

// validation_error("error.x") gives "error.x", while auth_failed("unauthorized") gives the fixed
// key from reply_form and its reason stays behind.
std::string error_key(const ApiError& error) {
    const auto form = reply_form(error.kind);
    return form.key.empty() ? error.text : std::string(form.key);
}

Reply error_response(const ApiError& error) {
    // The 503 is answered by busy_reply, so for this kind the row in reply_form serves error_key
    // only.
    if (error.kind == Kind::server_busy) return busy_reply();
    return error_key_reply(reply_form(error.kind).status, error_key(error));
}

Reply error_response(Request& request, const ApiError& error) {
    Reply reply = error_response(error);
    // The reply does not carry the reason for a 503 and no failure is noted for it, so it is
    // logged here.
    if (error.kind == Kind::server_busy)
        log::warn("quorvane_api", "{} {} answered 503: {}", std::string_view(to_string(request.http.method())),
                  request.pattern, display_text(error));
    // Tests the status of the reply, not the kind, so each kind that reply_form maps to 500 is
    // covered without a list of its own.
    if (reply.result() == http::status::internal_server_error)
        request.failure = Request::Failure{display_text(error), error.logged};
    return reply;
}

Reply http_error_response() { return text_reply(http::status::internal_server_error, "failed to parse header value"); }

std::string display_text(const ApiError& error) {
    if (error.kind == Kind::not_found) return fmt::format("Not found: {} with id '{}'", error.entity, error.id);
    if (error.kind == Kind::already_exists)
        return fmt::format("Already exists: {} with id '{}'", error.entity, error.id);
    return std::string(display_prefix(error.kind)) + error.text;
}

// Escaping keeps a text with line breaks on one line: a storage error of "a", a line break and "b"
// gives Storage("a\nb").
std::string debug_text(const ApiError& error) {
    if (names_record(error.kind))
        return fmt::format("{} {{ entity: {}, id: {} }}", kind_name(error.kind), debug_quoted(error.entity),
                           debug_quoted(error.id));
    return fmt::format("{}({})", kind_name(error.kind), debug_quoted(error.text));
}

}  // namespace quorvane::http
