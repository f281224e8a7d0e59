#pragma once
// A JSON scalar as the reader met it, and how such a value is named in the
// reader's "invalid type" and "invalid value" messages.
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane::records {

struct JsonNumber {
    enum class Form { unsigned_integer, negative_integer, floating };
    Form form = Form::unsigned_integer;
    std::uint64_t unsigned_value = 0;  // Form::unsigned_integer
    std::int64_t signed_value = 0;     // Form::negative_integer
    double floating_value = 0;         // Form::floating
};

// A scalar value as read, or the start of an array or object (not consumed).
struct JsonScalar {
    enum class Type { null, boolean, number, string, sequence, map };
    Type type = Type::null;
    bool boolean = false;
    JsonNumber number;
    std::string text;  // Type::string, unescaped
};

// How a value is named in "invalid type" and "invalid value" messages:
// "integer `5`", "string \"a\"", "sequence", ...
std::string describe_unexpected(const JsonScalar& value);
// The same without the value itself ("integer", "string", ...), for logs.
std::string_view describe_unexpected_category(const JsonScalar& value);

// A number in the shortest form that reads back as the same double, in plain
// notation with at least one fraction digit ("12.5", "1000.0").
std::string format_floating(double value);

}  // namespace quorvane::records
