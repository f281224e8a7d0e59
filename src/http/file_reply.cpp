/*
 * Builds a reply that carries a file, working out the disposition first, so that a name no header
 * can hold becomes a 500 before a file reply is begun. The WholeText form takes out its text and
 * goes through the string form.
 */
#include "http/file_reply.hpp"

#include "http/api_error.hpp"
#include "http/error_reply.hpp"

namespace quorvane::http {

std::optional<std::string> content_disposition(std::string_view kind, std::string_view file_name) {
    std::string out(kind);
    out += "; filename=\"";
    for (char c : file_name) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab and printable ASCII pass; a line feed (10), DEL (127) or the UTF-8 bytes of "é"
        // (195, 169) give none.
        if (byte != '\t' && (byte < 32 || byte > 126)) return std::nullopt;
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

Reply file_reply(std::string_view content_type, std::string_view disposition_kind, std::string_view file_name,
                 std::string bytes) {
    auto disposition = content_disposition(disposition_kind, file_name);
    if (!disposition) return http_error_response();
    Reply reply{status::ok, 11};
    reply.set(field::content_type, content_type);
    reply.set(field::content_disposition, *disposition);
    reply.body() = std::move(bytes);
    reply.prepare_payload();
    return reply;
}

Reply file_reply(std::string_view content_type, std::string_view disposition_kind, std::string_view file_name,
                 WholeText bytes) {
    return file_reply(content_type, disposition_kind, file_name, std::move(bytes).text());
}

}  // namespace quorvane::http
