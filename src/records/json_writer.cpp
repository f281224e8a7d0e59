/*
 * Writes JSON values as compact text by walking them recursively and appending to one string. The
 * walk is a template, so sorted and insertion-ordered objects share it and keep their own member
 * order. Strings and member names alike pass through a UTF-8 check before they are escaped.
 */
#include "records/json_writer.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "common/utf8.hpp"

namespace quorvane::records {
namespace {

// Without the cast, UTF-8 bytes from 0x80 up would count as control characters where char is
// signed.
bool needs_escape(char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }

// Escapes what JSON requires and nothing else; `text` is UTF-8. Runs of
// characters that need no escape are copied whole.
void write_escaped(std::string& out, std::string_view text) {
    out.push_back('"');
    // Start of the run not yet copied. For a"b, the quote at index 1 copies a and moves this to 2,
    // and the append after the loop copies b.
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!needs_escape(c)) continue;
        out.append(text.substr(plain_from, i - plain_from));
        plain_from = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
        }
    }
    // Copies what follows the last escape; when the text ends in an escaped character this is an
    // empty run.
    out.append(text.substr(plain_from));
    out.push_back('"');
}

void write_floating(std::string& out, double value) {
    // JSON has no spelling for infinity or NaN.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[32];
    // Gives the shortest text that reads back as the same double, in plain or exponent notation,
    // whichever is shorter.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    out += text;
    // Keeps a whole number recognizable as floating: 1000 becomes 1000.0, while 1e+05 already
    // shows it by its exponent.
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

template <typename Json>
void write_value(std::string& out, const Json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::object: {
            out.push_back('{');
            bool first = true;
            for (const auto& [name, member] : value.items()) {
                if (!first) out.push_back(',');
                first = false;
                append_json_string(out, name);
                out.push_back(':');
                write_value(out, member);
            }
            out.push_back('}');
            return;
        }
        case Type::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& element : value) {
                if (!first) out.push_back(',');
                first = false;
                write_value(out, element);
            }
            out.push_back(']');
            return;
        }
        case Type::string: append_json_string(out, value.template get_ref<const std::string&>()); return;
        case Type::boolean: out += value.template get<bool>() ? "true" : "false"; return;
        // Unsigned values are read in their own type, so those above the signed 64-bit maximum
        // keep their digits.
        case Type::number_unsigned: out += fmt::format("{}", value.template get<std::uint64_t>()); return;
        case Type::number_integer: out += fmt::format("{}", value.template get<std::int64_t>()); return;
        case Type::number_float: write_floating(out, value.template get<double>()); return;
        // Binary and discarded values have no JSON form; null keeps the surrounding text well
        // formed.
        case Type::null:
        case Type::binary:
        case Type::discarded: out += "null"; return;
    }
}

template <typename Json>
std::string write_text(const Json& value) {
    std::string out;
    out.reserve(128);
    write_value(out, value);
    return out;
}

}  // namespace

// Escaping works byte by byte and leaves non-ASCII bytes as they are, so the text has to be valid
// UTF-8 before it gets there.
void append_json_string(std::string& out, std::string_view text) {
    with_valid_utf8(text, [&](std::string_view valid) { write_escaped(out, valid); });
}

void append_json_text(std::string& out, const nlohmann::json& value) { write_value(out, value); }

std::string to_json_text(const nlohmann::json& value) { return write_text(value); }
std::string to_json_text(const nlohmann::ordered_json& value) { return write_text(value); }

nlohmann::json integer_json(std::int64_t value) {
    // The cast picks the library's unsigned number type; an int64_t passed directly would be held
    // as signed even when it is 0 or more.
    if (value >= 0) return nlohmann::json(static_cast<std::uint64_t>(value));
    return nlohmann::json(value);
}

}  // namespace quorvane::records
