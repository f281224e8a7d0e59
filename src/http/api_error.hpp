#pragma once
// The one error type of the HTTP API and its reply.
//
//   boost::asio::awaitable<ApiResult<Relation>> load(storage::Pool& pool, ...) {
//       QV_CO_TRY(auto row, co_await storage::read(pool, get_relation, company, id));  // StorageError -> ApiError
//       if (!row) co_return std::unexpected(not_found("Relation", id));
//       ...
//   }
//
// A handler that returns ApiResult<Reply> has its error answered by the route
// adapters (http/extract.hpp) with error_response (http/error_reply.hpp). The
// reply carries only a dotted message key (`{"error_key":"error.not_found"}`)
// that the front end translates. This header names no HTTP type, so services
// and rules include it without Beast.
// Reasons for the log (auth_failed, rate_limited, storage, import, export_,
// internal) never reach the client.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "storage/error.hpp"

namespace quorvane::http {

struct ApiError {
    enum class Kind {
        not_found,       // 404 "error.not_found"
        already_exists,  // 409 "error.already_exists"
        validation,      // 400, `text` is the key
        auth_failed,     // 401 "error.auth_failed"
        access_denied,   // 403, `text` is the key
        rate_limited,    // 429 "error.rate_limited"
        server_busy,     // 503 "error.server_busy" with Retry-After
        storage,         // 500 "error.internal"
        import,          // 500 "error.internal"
        export_,         // 500 "error.internal"
        internal,        // 500 "error.internal"
    };

    ApiError() = default;
    ApiError(Kind kind, std::string entity, std::string id, std::string text)
        : kind(kind), entity(std::move(entity)), id(std::move(id)), text(std::move(text)) {}
    // A failed database operation: `storage` with the database's own message (for
    // the log; the reply says only "error.internal"), or `server_busy` for a whole
    // list that found no turn to be read in time or no room for its reply.
    // Implicit, so that a storage failure passes up through QV_TRY into any
    // operation's result.
    ApiError(const storage::StorageError& error);  // NOLINT(google-explicit-constructor)

    Kind kind = Kind::internal;
    // NotFound, AlreadyExists: the record type in CamelCase ("Invoice") and the id
    // as the request gave it.
    std::string entity;
    std::string id;
    // Validation, AccessDenied: the error key for the client. Every other one-text
    // kind: the reason, for the log only.
    std::string text;
    // Set where an ERROR line of its own already tells of the failure, so that
    // the route's 500 adds no second one.
    bool logged = false;
};

ApiError not_found(std::string entity, std::string id);
ApiError already_exists(std::string entity, std::string id);
ApiError validation_error(std::string key);
ApiError auth_failed(std::string reason);
ApiError access_denied(std::string key);
ApiError rate_limited(std::string reason);
// 503 with Retry-After: the server has no room now (`reason` for the log).
ApiError server_busy(std::string reason);
// The result of every API operation.
template <typename T>
using ApiResult = std::expected<T, ApiError>;

// A failed database operation, as the implicit conversion gives it.
ApiError storage_error(const storage::StorageError& error);
inline ApiError::ApiError(const storage::StorageError& error) : ApiError(storage_error(error)) {}
ApiError import_error(std::string text);
ApiError export_error(std::string text);
ApiError internal_error(std::string message);
// `error`, marked as told by a log line of its own.
ApiError already_logged(ApiError error);

// The message key the client is shown for `error` ("error.not_found", the
// validation key, "error.internal", ...).
std::string error_key(const ApiError& error);

// The text for a person, e.g. "Not found: Invoice with id 'INV-1'"; an Internal
// error gives its own message with nothing added.
std::string display_text(const ApiError& error);

// The structural form for diagnosis, e.g. `NotFound { entity: "Invoice", id: "INV-1" }`
// or `Validation("error.x")`, texts quoted and escaped.
std::string debug_text(const ApiError& error);


}  // namespace quorvane::http
