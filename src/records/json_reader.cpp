/*
 * Reads single typed values from a JsonCursor and words the errors for values that do not match.
 * The value readers share a pattern: take a scalar, pass on a syntax fault unchanged, then check
 * its type and after that its content. Type and content faults are data errors placed after the
 * bytes read, each with a second text for the log. The functions that return a bare ReadError only
 * build the error, leaving the caller to return it.
 */
#include "records/json_reader.hpp"

#include <fmt/format.h>

namespace quorvane::records {
namespace {

constexpr std::string_view decimal_expectation = "a Decimal type representing a fixed-point number";

// "invalid type: {value}, expected {what}" after the value has been read.
ReadError invalid_type(const JsonCursor& cursor, const JsonScalar& value, std::string_view what) {
    return cursor.data_error(fmt::format("invalid type: {}, expected {}", describe_unexpected(value), what),
                             fmt::format("invalid type: {}, expected {}", describe_unexpected_category(value), what));
}

// For a value of the right JSON type whose content is not acceptable; invalid_type is for the
// wrong JSON type.
ReadError invalid_value(const JsonCursor& cursor, const JsonScalar& value, std::string_view what) {
    return cursor.data_error(fmt::format("invalid value: {}, expected {}", describe_unexpected(value), what),
                             fmt::format("invalid value: {}, expected {}", describe_unexpected_category(value), what));
}

// Reads a scalar that must be a string; anything else is refused as `what`.
std::expected<std::string, ReadError> read_string_for(JsonCursor& cursor, std::string_view what) {
    auto value = cursor.read_scalar();
    if (!value) return std::unexpected(std::move(value.error()));
    // For an array or object the bracket is still unread, so the error is placed just before it.
    if (value->type != JsonScalar::Type::string) return std::unexpected(invalid_type(cursor, *value, what));
    return std::move(value->text);
}

// Expects an integer form, which read_integer ensures beforehand. Each sign needs only one bound:
// for a range of 0 to 255, -1 fails the first test and 256 the second.
bool fits(const JsonNumber& number, const IntegerRange& range) {
    if (number.form == JsonNumber::Form::negative_integer) return number.signed_value >= range.min;
    return number.unsigned_value <= range.max;
}

// The member name of the one-member object form of an enumeration.
std::expected<std::size_t, ReadError> read_variant_name(JsonCursor& cursor, std::span<const std::string_view> texts) {
    const auto next = cursor.peek();
    if (!next) return std::unexpected(cursor.syntax_error_at_next("EOF while parsing a value"));
    // The object form needs exactly one member, so `{}` is refused here.
    if (*next == '}') return std::unexpected(cursor.syntax_error_at_next("expected value"));
    if (*next != '"') return std::unexpected(cursor.syntax_error_at_next("key must be a string"));
    auto name = cursor.read_string();
    if (!name) return std::unexpected(std::move(name.error()));
    // The result is the position in `texts`, so the order of that list is part of its meaning. The
    // comparison is exact, including case.
    for (std::size_t code = 0; code < texts.size(); ++code)
        if (texts[code] == *name) return code;
    // The log text is built from the permitted names alone and does not contain the name that was
    // read.
    return std::unexpected(cursor.data_error(unknown_variant_message(*name, texts), unknown_variant_log_message(texts)));
}

// {"text": null}, after the "{".
std::expected<std::size_t, ReadError> read_variant_object(JsonCursor& cursor, std::span<const std::string_view> texts) {
    auto code = read_variant_name(cursor, texts);
    if (!code) return code;
    if (auto colon = cursor.expect_colon(); !colon) return std::unexpected(std::move(colon.error()));
    {
        // The path step covers only the null; the block ends before the closing brace is checked,
        // so a fault there is reported for the enumeration itself.
        PathScope scope(cursor, texts[*code]);
        auto unit = cursor.read_scalar();
        if (!unit) return std::unexpected(std::move(unit.error()));
        if (unit->type != JsonScalar::Type::null) return std::unexpected(invalid_type(cursor, *unit, "unit"));
    }
    const auto next = cursor.peek();
    if (!next) return std::unexpected(cursor.syntax_error_at_next("EOF while parsing an object"));
    // A second member is refused too: in `{"x":null,"y":null}` the comma is met where '}' must
    // stand.
    if (*next != '}') return std::unexpected(cursor.syntax_error_at_next("expected value"));
    cursor.consume();
    return code;
}

}  // namespace

std::expected<std::string, ReadError> read_text(JsonCursor& cursor) { return read_string_for(cursor, "a string"); }

std::expected<bool, ReadError> read_boolean(JsonCursor& cursor) {
    auto value = cursor.read_scalar();
    if (!value) return std::unexpected(std::move(value.error()));
    if (value->type != JsonScalar::Type::boolean) return std::unexpected(invalid_type(cursor, *value, "a boolean"));
    return value->boolean;
}

// Accepts decimals only as JSON strings: the number 1.5 is an invalid type, and a string that
// Decimal::parse rejects is an invalid value.
std::expected<Decimal, ReadError> read_decimal(JsonCursor& cursor) {
    auto value = cursor.read_scalar();
    if (!value) return std::unexpected(std::move(value.error()));
    if (value->type != JsonScalar::Type::string) return std::unexpected(invalid_type(cursor, *value, decimal_expectation));
    auto decimal = Decimal::parse(value->text);
    if (!decimal) return std::unexpected(invalid_value(cursor, *value, decimal_expectation));
    return *decimal;
}

std::expected<Date, ReadError> read_date_value(JsonCursor& cursor) {
    auto text = read_string_for(cursor, "a formatted date string");
    if (!text) return std::unexpected(std::move(text.error()));
    auto date = read_date(*text);
    if (!date) {
        // The message comes from the date error alone and does not quote the text, so the same
        // wording serves for the log.
        const std::string message(date_error_message(date.error()));
        return std::unexpected(cursor.data_error(message, message));
    }
    return *date;
}

// The form decides, not the numeric value: 1.0 is refused as an invalid type, and so is an integer
// beyond 64 bits, which read_number has turned into a floating value. An integer such as 300 with
// a maximum of 255 is an invalid value instead.
std::expected<JsonNumber, ReadError> read_integer(JsonCursor& cursor, const IntegerRange& range) {
    auto value = cursor.read_scalar();
    if (!value) return std::unexpected(std::move(value.error()));
    if (value->type != JsonScalar::Type::number || value->number.form == JsonNumber::Form::floating)
        return std::unexpected(invalid_type(cursor, *value, range.type_name));
    if (!fits(value->number, range)) return std::unexpected(invalid_value(cursor, *value, range.type_name));
    return value->number;
}

// Accepts either the bare string or an object with that string as its one member and null as the
// value, and returns the position in `texts` in both cases. Any other value, a number for
// instance, is a syntax error and not an invalid type.
std::expected<std::size_t, ReadError> read_enumeration(JsonCursor& cursor, std::span<const std::string_view> texts) {
    const auto next = cursor.peek();
    if (next == '"') {
        auto text = cursor.read_string();
        if (!text) return std::unexpected(std::move(text.error()));
        for (std::size_t code = 0; code < texts.size(); ++code)
            if (texts[code] == *text) return code;
        return std::unexpected(cursor.data_error(unknown_variant_message(*text, texts), unknown_variant_log_message(texts)));
    }
    if (next == '{') {
        // The object form counts as one nesting level; enter() also reads the '{' that
        // read_variant_object expects to be gone.
        if (auto entered = cursor.enter(); !entered) return std::unexpected(std::move(entered.error()));
        auto code = read_variant_object(cursor, texts);
        if (code) cursor.leave();
        return code;
    }
    if (!next) return std::unexpected(cursor.syntax_error_at_next("EOF while parsing a value"));
    return std::unexpected(cursor.syntax_error_at_next("expected value"));
}

// Reads the value to be able to describe it. If that already fails, the syntax fault is returned
// in place of the type error.
ReadError not_a_record(JsonCursor& cursor, std::string_view name) {
    auto value = cursor.read_scalar();
    if (!value) return std::move(value.error());
    return invalid_type(cursor, *value, fmt::format("struct {}", name));
}

ReadError not_a_sequence(JsonCursor& cursor) {
    auto value = cursor.read_scalar();
    if (!value) return std::move(value.error());
    return invalid_type(cursor, *value, "a sequence");
}

ReadError duplicate_field(JsonCursor& cursor, std::string_view name) {
    // Called for this side effect: with `{"a" :` read up to the end of the name, skipping the
    // blank moves the column from 4 to 5.
    cursor.peek();  // the position is the last byte before the colon
    std::string message = fmt::format("duplicate field `{}`", name);
    return cursor.data_error(message, message);
}

ReadError missing_field(const JsonCursor& cursor, std::string_view name) {
    std::string message = fmt::format("missing field `{}`", name);
    return cursor.data_error(message, message);
}

// `index` is printed as the length found: 2 with a member_count of 3 gives "invalid length 2,
// expected struct ... with 3 elements".
ReadError invalid_length(const JsonCursor& cursor, std::size_t index, std::string_view record_name,
                         std::size_t member_count) {
    std::string message = fmt::format("invalid length {}, expected struct {} with {} element{}", index, record_name,
                                      member_count, member_count == 1 ? "" : "s");
    return cursor.data_error(message, message);
}

// To be called once the top value has been read. Trailing blanks are accepted; in `{} x` the x is
// refused.
std::expected<void, ReadError> expect_end_of_text(JsonCursor& cursor) {
    if (!cursor.peek()) return {};
    return std::unexpected(cursor.syntax_error_at_next("trailing characters"));
}

}  // namespace quorvane::records
