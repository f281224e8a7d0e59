#pragma once
// A one-pass pull reader over JSON text. It hands out one token at a time,
// keeps the byte position and the path from the top value, and describes every
// fault with its message and position. The record readers of json_reader.hpp
// drive it; it builds no tree except for values of kind "any JSON value".
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "records/json_scalar.hpp"
#include "records/read_error.hpp"

namespace quorvane::records {

class JsonCursor {
public:
    // Every array or object read as a value takes one; entering one when one is
    // left fails, so at most nesting_allowance - 1 are open at once.
    static constexpr int nesting_allowance = 128;

    explicit JsonCursor(std::string_view text) : text_(text) {}

    // Skips blanks and shows the next byte; none at the end of the text.
    std::optional<char> peek();
    // Reads the byte that peek() showed.
    void consume() { ++pos_; }

    // The path from the top value to the value being read.
    void push_name(std::string_view name) { path_.emplace_back(std::in_place_type<NameStep>, NameStep{std::string(name)}); }
    void push_index(std::size_t index) { path_.emplace_back(std::in_place_type<IndexStep>, IndexStep{index}); }
    void pop_step() { path_.pop_back(); }

    // A syntax fault at the next byte (taken as read), or at the end of the text.
    ReadError syntax_error_at_next(std::string_view message);
    // A data fault after the bytes read so far.
    ReadError data_error(std::string message, std::string log_message) const;

    // The next value if it is a scalar; for "[" or "{" only its type, the bracket
    // left unread.
    std::expected<JsonScalar, ReadError> read_scalar();
    // A string value; the next byte must be '"'.
    std::expected<std::string, ReadError> read_string();
    // Steps over the next value of any shape and depth, checking its syntax;
    // takes nothing of the nesting allowance.
    std::expected<void, ReadError> skip_value();
    // Reads the next value whole as a JSON tree (a repeated member keeps its last value).
    std::expected<nlohmann::json, ReadError> read_any();

    // Takes one from the nesting allowance and reads the "[" or "{" that peek() showed.
    std::expected<void, ReadError> enter();
    void leave() { ++allowance_; }

    // After "{" (first) or after a member's value: the next member name, or none
    // when the object has closed (its "}" read).
    std::expected<std::optional<std::string>, ReadError> next_key(bool first);
    std::expected<void, ReadError> expect_colon();
    // After "[" (first) or after an element: whether another element follows;
    // false when the array has closed (its "]" read).
    std::expected<bool, ReadError> next_element(bool first);
    // After the last element that an array of fixed length may hold: its "]".
    std::expected<void, ReadError> close_fixed_array();

private:
    // A fault after the bytes read so far.
    ReadError error_here(ReadErrorKind kind, std::string message, std::string log_message) const;
    ReadError syntax_error_here(std::string_view message) const;
    void bump() { ++pos_; }
    bool at_end() const { return pos_ >= text_.size(); }

    std::expected<void, ReadError> read_ident(std::string_view word);
    std::expected<JsonNumber, ReadError> read_number(bool convert);
    std::expected<void, ReadError> scan_digits();
    std::expected<void, ReadError> scan_string(std::string* out);
    std::expected<void, ReadError> scan_escape(std::string* out);
    std::expected<std::uint32_t, ReadError> scan_hex4();
    std::expected<void, ReadError> skip_scalar();
    std::expected<bool, ReadError> skip_open(char bracket);
    std::expected<void, ReadError> skip_member_head(bool first, bool& closed);
    std::expected<nlohmann::json, ReadError> read_any_array();
    std::expected<nlohmann::json, ReadError> read_any_object();

    std::string_view text_;
    std::size_t pos_ = 0;
    int allowance_ = nesting_allowance;
    ReadPath path_;
};

// Keeps a path step while a member, element or variant is read.
class PathScope {
public:
    PathScope(JsonCursor& cursor, std::string_view name) : cursor_(cursor) { cursor_.push_name(name); }
    PathScope(JsonCursor& cursor, std::size_t index) : cursor_(cursor) { cursor_.push_index(index); }
    ~PathScope() { cursor_.pop_step(); }
    PathScope(const PathScope&) = delete;
    PathScope& operator=(const PathScope&) = delete;

private:
    JsonCursor& cursor_;
};

}  // namespace quorvane::records
