#pragma once
// The outcome of a failed reading of a request body: what went wrong, where in
// the text, and where in the record.
//
//   lines[0].quantity: invalid type: integer `5`, expected a string at line 1 column 23
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvane::records {

// A member name or an enumeration variant name.
struct NameStep {
    std::string name;
};
struct IndexStep {
    std::size_t index;
};
// A member whose name had not been read yet.
struct UnknownStep {};

using PathStep = std::variant<NameStep, IndexStep, UnknownStep>;
using ReadPath = std::vector<PathStep>;

// `lines[0].quantity`; empty when the path is empty or holds unknown steps only.
std::string format_path(const ReadPath& path);

enum class ReadErrorKind {
    syntax,  // the JSON text itself is faulty
    data,    // the text is JSON but does not fit the record
};

struct ReadError {
    ReadErrorKind kind;
    std::string message;
    // The same message without any value taken from the input, for logs.
    std::string log_message;
    std::size_t line;
    std::size_t column;
    ReadPath path;
};

// "path: message at line L column C" (the path and ": " only when the path shows).
std::string format_read_error(const ReadError& error);
// As format_read_error, with the message that quotes no input value.
std::string format_read_error_for_log(const ReadError& error);

}  // namespace quorvane::records
