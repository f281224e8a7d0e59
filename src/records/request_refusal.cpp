/*
 * Turns a failure that ends a request early into a kind, a reply text and a log text, and decides
 * whether a Content-Type names JSON. The factories set kind and texts together; status() and
 * kind_name() work from the kind alone, so a new kind needs a case in both. The Content-Type check
 * moves one parser left to right over the value, then compares the names found.
 */
#include "records/request_refusal.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "common/ascii_case.hpp"

namespace quorvane::records {
namespace {

constexpr std::string_view buffer_prefix = "Failed to buffer the request body: ";
constexpr std::string_view json_prefix = "Failed to parse the request body as JSON: ";
constexpr std::string_view record_prefix = "Failed to deserialize the JSON body into the target type: ";
constexpr std::string_view query_prefix = "Failed to deserialize query string: ";

// For refusals whose reply and log texts are equal. The copy must come before the move, which
// leaves `text` unspecified.
RequestRefusal make(RefusalKind kind, std::string text) {
    std::string log_text = text;
    return {kind, std::move(text), std::move(log_text)};
}

// The cast matters: std::isalnum is undefined for a negative char, which a byte from 0x80 up can
// be.
bool is_token_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

// A media type: token "/" token, then parameters.
class MediaTypeParser {
public:
    explicit MediaTypeParser(std::string_view text) : text_(text) {}

    // Gives an empty view and stays in place when no token character is next, so callers test for
    // empty.
    std::string_view token() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && is_token_char(text_[pos_])) ++pos_;
        return text_.substr(start, pos_ - start);
    }
    // Moves on only when the character matches, so after a failed take another form can be tried
    // at the same place.
    bool take(char c) {
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    void skip_blanks() {
        while (pos_ < text_.size() && is_space_or_tab(text_[pos_])) ++pos_;
    }
    bool at_end() const { return pos_ >= text_.size(); }

    bool quoted_string() {
        if (!take('"')) return false;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') return true;
            // Steps over the escaped character, so that the \" in "a\"b" does not end the string.
            if (c == '\\' && pos_ < text_.size()) ++pos_;
        }
        return false;
    }
    // *( OWS ";" OWS [ name "=" ( token / quoted-string ) ] ) to the end.
    bool parameters() {
        for (;;) {
            skip_blanks();
            if (at_end()) return true;
            if (!take(';')) return false;
            skip_blanks();
            // An empty parameter is allowed: "application/json;" and "application/json;;" both
            // pass.
            if (at_end() || text_[pos_] == ';') continue;
            // No blanks are skipped around "=", so "charset = utf-8" is refused.
            if (token().empty() || !take('=')) return false;
            // An unclosed quote has used up the rest of the text, so token() then finds nothing
            // and the value is refused.
            if (!quoted_string() && token().empty()) return false;
        }
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Bytes from 0x80 up fail too, even inside a quoted string, which the parser itself would let
// through.
bool is_visible_ascii_or_tab(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b == '\t' || (b >= 0x20 && b < 0x7F);
    });
}

bool names_json(std::string_view type, std::string_view subtype) {
    if (!equals_ignoring_ascii_case(type, "application")) return false;
    if (equals_ignoring_ascii_case(subtype, "json")) return true;
    constexpr std::string_view suffix = "+json";
    // Strictly longer, so a bare "+json" is refused; "problem+json" has 12 characters against 5
    // and its last five match. The length test also keeps the subtraction from wrapping around.
    return subtype.size() > suffix.size() &&
           equals_ignoring_ascii_case(subtype.substr(subtype.size() - suffix.size()), suffix);
}

}  // namespace

int RequestRefusal::status() const {
    switch (kind) {
        case RefusalKind::unsupported_content_type: return 415;
        case RefusalKind::body_too_large: return 413;
        case RefusalKind::invalid_record: return 422;
        case RefusalKind::body_unreadable:
        case RefusalKind::malformed_json:
        case RefusalKind::invalid_query: return 400;
        case RefusalKind::server_busy: return 503;
        case RefusalKind::fields_too_large: return 431;
    }
    // Reached only by a value that is none of the enumerators.
    return 400;
}

std::string_view RequestRefusal::kind_name() const {
    switch (kind) {
        case RefusalKind::unsupported_content_type: return "UnsupportedContentType";
        case RefusalKind::body_too_large: return "BodyTooLarge";
        case RefusalKind::body_unreadable: return "BodyUnreadable";
        case RefusalKind::malformed_json: return "MalformedJson";
        case RefusalKind::invalid_record: return "InvalidRecord";
        case RefusalKind::invalid_query: return "InvalidQuery";
        case RefusalKind::server_busy: return "ServerBusy";
        case RefusalKind::fields_too_large: return "FieldsTooLarge";
    }
    return "InvalidRecord";
}

RequestRefusal RequestRefusal::unsupported_content_type() {
    return make(RefusalKind::unsupported_content_type, "Expected request with `Content-Type: application/json`");
}

RequestRefusal RequestRefusal::body_too_large() {
    return make(RefusalKind::body_too_large, fmt::format("{}length limit exceeded", buffer_prefix));
}

RequestRefusal RequestRefusal::body_unreadable(std::string_view transport_text) {
    return make(RefusalKind::body_unreadable, fmt::format("{}{}", buffer_prefix, transport_text));
}

// Builds the refusal without make(), because here the log text differs from the reply: each has
// its own formatter behind the same prefix.
RequestRefusal RequestRefusal::from_read_error(const ReadError& error) {
    const bool syntax = error.kind == ReadErrorKind::syntax;
    const std::string_view prefix = syntax ? json_prefix : record_prefix;
    return {syntax ? RefusalKind::malformed_json : RefusalKind::invalid_record,
            fmt::format("{}{}", prefix, format_read_error(error)),
            fmt::format("{}{}", prefix, format_read_error_for_log(error))};
}

RequestRefusal RequestRefusal::invalid_query(std::string_view message) {
    return make(RefusalKind::invalid_query, fmt::format("{}{}", query_prefix, message));
}

RequestRefusal RequestRefusal::server_busy() {
    return make(RefusalKind::server_busy, "the request body found no room in time");
}

RequestRefusal RequestRefusal::fields_too_large() { return make(RefusalKind::fields_too_large, ""); }

// For "application/problem+json; charset=utf-8" the first token stops at "/", which is no token
// character, and the second takes "problem+json" whole, as "+" is one. parameters() must reach the
// end, so "application/json x" is refused.
bool is_json_content_type(std::string_view content_type) {
    if (!is_visible_ascii_or_tab(content_type)) return false;
    MediaTypeParser parser(content_type);
    parser.skip_blanks();
    const std::string_view type = parser.token();
    if (type.empty() || !parser.take('/')) return false;
    const std::string_view subtype = parser.token();
    if (subtype.empty() || !parser.parameters()) return false;
    return names_json(type, subtype);
}

}  // namespace quorvane::records
