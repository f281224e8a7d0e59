#include "http/api_error.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <utility>

#include "common/white_space.hpp"

namespace quorvane::http {
namespace {

using Kind = ApiError::Kind;

ApiError with_text(Kind kind, std::string text) {
    return ApiError{.kind = kind, .entity = {}, .id = {}, .text = std::move(text)};
}

ApiError with_record(Kind kind, std::string entity, std::string id) {
    return ApiError{.kind = kind, .entity = std::move(entity), .id = std::move(id), .text = {}};
}

struct ReplyForm {
    http::status status;
    std::string_view key;  // empty: the error's own text is the key
};

ReplyForm reply_form(Kind kind) {
    switch (kind) {
        case Kind::NotFound:
            return {http::status::not_found, "error.not_found"};
        case Kind::AlreadyExists:
            return {http::status::conflict, "error.already_exists"};
        case Kind::Validation:
            return {http::status::bad_request, {}};
        case Kind::AuthFailed:
            return {http::status::unauthorized, "error.auth_failed"};
        case Kind::AccessDenied:
            return {http::status::forbidden, {}};
        case Kind::RateLimited:
            return {http::status::too_many_requests, "error.rate_limited"};
        case Kind::Storage:
        case Kind::Import:
        case Kind::Export:
        case Kind::Internal:
            break;
    }
    return {http::status::internal_server_error, "error.internal"};
}

std::string_view kind_name(Kind kind) {
    switch (kind) {
        case Kind::NotFound:
            return "NotFound";
        case Kind::AlreadyExists:
            return "AlreadyExists";
        case Kind::Validation:
            return "Validation";
        case Kind::AuthFailed:
            return "AuthFailed";
        case Kind::AccessDenied:
            return "AccessDenied";
        case Kind::RateLimited:
            return "RateLimited";
        case Kind::Storage:
            return "Storage";
        case Kind::Import:
            return "Import";
        case Kind::Export:
            return "Export";
        case Kind::Internal:
            break;
    }
    return "Internal";
}

// The Display prefix of a one-text kind.
std::string_view display_prefix(Kind kind) {
    switch (kind) {
        case Kind::Validation:
            return "Validation error: ";
        case Kind::AuthFailed:
            return "Authentication failed: ";
        case Kind::AccessDenied:
            return "Access denied: ";
        case Kind::RateLimited:
            return "Too many requests: ";
        case Kind::Storage:
            return "Storage error: ";
        case Kind::Import:
            return "Import error: ";
        case Kind::Export:
            return "Export error: ";
        default:
            return "";
    }
}

bool names_record(Kind kind) { return kind == Kind::NotFound || kind == Kind::AlreadyExists; }

// One UTF-8 sequence at the front of `text`: its code point and length, or
// U+FFFD and 1 for a byte that starts no valid sequence.
std::pair<char32_t, std::size_t> next_code_point(std::string_view text) {
    constexpr std::pair<char32_t, std::size_t> invalid{0xFFFD, 1};
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return {lead, 1};
    const std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (len == 0 || len > text.size()) return invalid;
    char32_t cp = lead & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0) != 0x80) return invalid;
        cp = cp << 6 | (b & 0x3F);
    }
    constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < shortest[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return invalid;
    return {cp, len};
}

// A text in double quotes, with \" \\ \n \r \t \0 and \u{..} for other control characters.
std::string debug_quoted(std::string_view text) {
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
    return with_record(Kind::NotFound, std::move(entity), std::move(id));
}
ApiError already_exists(std::string entity, std::string id) {
    return with_record(Kind::AlreadyExists, std::move(entity), std::move(id));
}
ApiError validation_error(std::string key) { return with_text(Kind::Validation, std::move(key)); }
ApiError auth_failed(std::string reason) { return with_text(Kind::AuthFailed, std::move(reason)); }
ApiError access_denied(std::string key) { return with_text(Kind::AccessDenied, std::move(key)); }
ApiError rate_limited(std::string reason) { return with_text(Kind::RateLimited, std::move(reason)); }
ApiError storage_error(const storage::StorageError& error) { return with_text(Kind::Storage, error.message); }
ApiError import_error(std::string text) { return with_text(Kind::Import, std::move(text)); }
ApiError export_error(std::string text) { return with_text(Kind::Export, std::move(text)); }
ApiError internal_error(std::string message) { return with_text(Kind::Internal, std::move(message)); }

Reply error_response(const ApiError& error) {
    const auto form = reply_form(error.kind);
    const std::string key = form.key.empty() ? error.text : std::string(form.key);
    return json_reply(form.status, nlohmann::json{{"error_key", key}});
}

Reply http_error_response() { return text_reply(http::status::internal_server_error, "failed to parse header value"); }

std::string display_text(const ApiError& error) {
    if (error.kind == Kind::NotFound) return fmt::format("Not found: {} with id '{}'", error.entity, error.id);
    if (error.kind == Kind::AlreadyExists)
        return fmt::format("Already exists: {} with id '{}'", error.entity, error.id);
    return std::string(display_prefix(error.kind)) + error.text;
}

std::string debug_text(const ApiError& error) {
    if (names_record(error.kind))
        return fmt::format("{} {{ entity: {}, id: {} }}", kind_name(error.kind), debug_quoted(error.entity),
                           debug_quoted(error.id));
    return fmt::format("{}({})", kind_name(error.kind), debug_quoted(error.text));
}

std::string company_or_default(const std::optional<std::string>& company_id) {
    const auto trimmed = company_id ? trim_white_space(*company_id) : std::string_view{};
    return trimmed.empty() ? std::string("default") : std::string(trimmed);
}

}  // namespace quorvane::http
