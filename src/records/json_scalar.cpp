/*
 * Names a JSON value for messages and lays out doubles in plain decimal notation. Both naming
 * functions switch on the value's type first, and numbers drop out of that switch to be told apart
 * by their form. The full wording quotes and escapes strings and sends floating values through
 * format_floating, while the category wording uses fixed words and carries nothing of the value.
 */
#include "records/json_scalar.hpp"

#include <charconv>

#include <fmt/format.h>

namespace quorvane::records {
namespace {

// A string as it is shown in messages: in double quotes, with quotes,
// backslashes and control characters escaped.
std::string quoted_for_message(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
                else
                    out += c;
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::string describe_unexpected(const JsonScalar& value) {
    switch (value.type) {
        case JsonScalar::Type::null: return "null";
        case JsonScalar::Type::boolean: return value.boolean ? "boolean `true`" : "boolean `false`";
        case JsonScalar::Type::string: return "string " + quoted_for_message(value.text);
        case JsonScalar::Type::sequence: return "sequence";
        case JsonScalar::Type::map: return "map";
        // Only the field that belongs to the number's form holds its value, so the form is settled
        // before a field is read.
        case JsonScalar::Type::number: break;
    }
    switch (value.number.form) {
        case JsonNumber::Form::unsigned_integer: return fmt::format("integer `{}`", value.number.unsigned_value);
        case JsonNumber::Form::negative_integer: return fmt::format("integer `{}`", value.number.signed_value);
        case JsonNumber::Form::floating: break;
    }
    return fmt::format("floating point `{}`", format_floating(value.number.floating_value));
}

// Each result is a string literal, so the view stays valid after the value is gone.
std::string_view describe_unexpected_category(const JsonScalar& value) {
    switch (value.type) {
        case JsonScalar::Type::null: return "null";
        case JsonScalar::Type::boolean: return "boolean";
        case JsonScalar::Type::string: return "string";
        case JsonScalar::Type::sequence: return "sequence";
        case JsonScalar::Type::map: return "map";
        case JsonScalar::Type::number: break;
    }
    return value.number.form == JsonNumber::Form::floating ? "floating point" : "integer";
}

std::string format_floating(double value) {
    // The shortest digits that read back, then laid out without an exponent.
    char buffer[64];
    // The steps below split at the 'e' that this format gives every finite value: 12.5 arrives as
    // 1.25e+01.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = scientific.find('e');
    const bool negative = scientific.starts_with('-');
    std::string digits;
    for (const char c : scientific.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
        if (c != '.') digits += c;
    int exponent = 0;
    const std::string_view exponent_text = scientific.substr(e + 1);
    // from_chars accepts a minus sign but no plus, so the '+' is stepped over: "+01" gives 1,
    // "-03" gives -3.
    std::from_chars(exponent_text.data() + (exponent_text.starts_with('+') ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);

    // Value = 0.digits * 10^(exponent + 1).
    const long point = static_cast<long>(exponent) + 1;
    std::string out = negative ? "-" : "";
    // 0.00125 has digits 125 and point -2, so two zeros go before the digits.
    if (point <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // 1000 has digit 1 and point 4, so three zeros are added to give 1000.0; zero itself has
        // point 1 and gives 0.0.
        out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
    } else {
        // The point falls inside the digits: 125 with point 2 gives 12.5.
        out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

}  // namespace quorvane::records
