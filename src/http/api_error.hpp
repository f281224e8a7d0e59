#pragma once
// The one error type of the HTTP API and its reply.
//
//   if (!row) co_return error_response(not_found("Invoice", id));
//   if (!saved) co_return error_response(storage_error(saved.error()));
//
// The reply carries only a dotted message key (`{"error_key":"error.not_found"}`)
// that the front end translates. Reasons for the log (AuthFailed, RateLimited,
// Storage, Import, Export, Internal) never reach the client.
#include <optional>
#include <string>
#include <string_view>

#include "http/message.hpp"
#include "storage/error.hpp"

namespace quorvane::http {

struct ApiError {
    enum class Kind {
        NotFound,       // 404 "error.not_found"
        AlreadyExists,  // 409 "error.already_exists"
        Validation,     // 400, `text` is the key
        AuthFailed,     // 401 "error.auth_failed"
        AccessDenied,   // 403, `text` is the key
        RateLimited,    // 429 "error.rate_limited"
        Storage,        // 500 "error.internal"
        Import,         // 500 "error.internal"
        Export,         // 500 "error.internal"
        Internal,       // 500 "error.internal"
    };

    Kind kind = Kind::Internal;
    // NotFound, AlreadyExists: the record type in CamelCase ("Invoice") and the id
    // as the request gave it.
    std::string entity;
    std::string id;
    // Validation, AccessDenied: the error key for the client. Every other one-text
    // kind: the reason, for the log only.
    std::string text;
};

ApiError not_found(std::string entity, std::string id);
ApiError already_exists(std::string entity, std::string id);
ApiError validation_error(std::string key);
ApiError auth_failed(std::string reason);
ApiError access_denied(std::string key);
ApiError rate_limited(std::string reason);
// A failed database operation: Storage with the database's own message.
ApiError storage_error(const storage::StorageError& error);
ApiError import_error(std::string text);
ApiError export_error(std::string text);
ApiError internal_error(std::string message);

// Status and `{"error_key":...}` with content-type application/json. Writes no log line.
Reply error_response(const ApiError& error);

// The reply when a header value of a reply cannot be formed from stored data:
// 500, text/plain, "failed to parse header value".
Reply http_error_response();

// The text for a person, e.g. "Not found: Invoice with id 'INV-1'"; an Internal
// error gives its own message with nothing added.
std::string display_text(const ApiError& error);

// The structural form for diagnosis, e.g. `NotFound { entity: "Invoice", id: "INV-1" }`
// or `Validation("error.x")`, texts quoted and escaped.
std::string debug_text(const ApiError& error);

// The company of a request: `company_id` without white space at both ends,
// "default" when absent or blank.
std::string company_or_default(const std::optional<std::string>& company_id);

}  // namespace quorvane::http
