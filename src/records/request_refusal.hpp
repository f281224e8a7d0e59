#pragma once
// What ends a request before its handler runs: a status and a plain-text reason.
#include <cstddef>
#include <string>
#include <string_view>

#include "records/read_error.hpp"

namespace quorvane::records {

// The largest request body accepted, in bytes (2 MiB); the same for every route.
inline constexpr std::size_t max_body_bytes = 2'097'152;

// The content type of every refusal reply.
inline constexpr std::string_view refusal_content_type = "text/plain; charset=utf-8";

enum class RefusalKind {
    unsupported_content_type,  // 415
    body_too_large,            // 413
    body_unreadable,           // 400
    malformed_json,            // 400
    invalid_record,            // 422
    invalid_query,             // 400
    server_busy,               // 503: no room to read the body in time; not read
    fields_too_large,          // 431: the trailer section of a chunked body; an empty reply body
};

struct RequestRefusal {
    RefusalKind kind;
    // The whole reply body.
    std::string text;
    // The reply body without any value taken from the input, for the log line.
    std::string log_text;

    int status() const;
    // "UnsupportedContentType", "BodyTooLarge", ... (the log's `rejection_type`).
    std::string_view kind_name() const;

    static RequestRefusal unsupported_content_type();
    static RequestRefusal body_too_large();
    // `transport_text` is the receiving layer's own description of the failure.
    static RequestRefusal body_unreadable(std::string_view transport_text);
    // MalformedJson for a syntax fault, InvalidRecord for a data fault.
    static RequestRefusal from_read_error(const ReadError& error);
    static RequestRefusal invalid_query(std::string_view message);
    // Its reply is the server's busy reply, not a plain-text one.
    static RequestRefusal server_busy();
    static RequestRefusal fields_too_large();
};

// Whether a Content-Type header value names JSON: type "application" and subtype
// "json" or "...+json", letter case ignored, parameters allowed. An empty value
// (no header) does not.
bool is_json_content_type(std::string_view content_type);

}  // namespace quorvane::records
