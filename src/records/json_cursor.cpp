/*
 * Reads JSON in one forward pass: pos_ moves over text_ and does not go back, so a caller decides
 * from peek() which read to start. Containers are driven from outside by enter, then next_key with
 * expect_colon or next_element until they report the end, then leave. Each step returns either its
 * result or a ReadError that holds the position and path at the moment of the fault, and callers
 * pass that error up at once. Values can be read as scalars, built into a JSON tree by recursion,
 * or skipped by a loop that checks syntax alone.
 */
#include "records/json_cursor.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "common/utf8.hpp"

namespace quorvane::records {
namespace {

// Which text is used depends on where the input stops: after a comma in an object or array it is
// eof_value, because something must still follow, while before a comma or closing bracket it is
// the text of the open container.
constexpr std::string_view eof_value = "EOF while parsing a value";
constexpr std::string_view eof_string = "EOF while parsing a string";
constexpr std::string_view eof_object = "EOF while parsing an object";
constexpr std::string_view eof_list = "EOF while parsing a list";
constexpr std::string_view control_character = "control character (\\u0000-\\u001F) found while parsing a string";

bool is_json_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a byte that is no hex digit, which scan_hex4 turns into an error.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether a decimal number text that std::from_chars found out of range is too
// large (true) or too small (false): the sign of its decimal order of magnitude.
bool is_too_large(std::string_view number) {
    std::size_t i = number.starts_with('-') ? 1 : 0;
    // Counts the digits before the decimal point from the first nonzero one, or, below 1, minus
    // the zeros right after the point: 123.4 gives 3 and 0.001 gives -2.
    long long order = 0;
    bool seen_significant = false;
    for (; i < number.size() && is_digit(number[i]); ++i) {
        if (number[i] != '0') seen_significant = true;
        if (seen_significant) ++order;
    }
    if (i < number.size() && number[i] == '.') {
        for (++i; i < number.size() && is_digit(number[i]); ++i) {
            // Once a nonzero digit has been seen, further fraction digits cannot change the
            // magnitude.
            if (seen_significant) continue;
            if (number[i] != '0')
                seen_significant = true;
            else
                --order;
        }
    }
    long long exponent = 0;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        const bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
        // The cap keeps a very long exponent from overflowing the arithmetic while leaving its
        // sign decisive. The bytes here are known to be digits because read_number has already
        // checked the syntax.
        for (; i < number.size(); ++i) exponent = std::min<long long>(exponent * 10 + (number[i] - '0'), 1'000'000'000);
        if (negative) exponent = -exponent;
    }
    // For 1e400 this is 1 + 400, too large; for 0.001e-400 it is -2 - 400, too small. The sign is
    // enough because only numbers far outside the range of a double get here.
    return order + exponent > 0;
}

}  // namespace

// Moves pos_ past the blanks, so it does change the cursor: an error made afterwards is placed
// behind them. A second call in a row returns the same byte.
std::optional<char> JsonCursor::peek() {
    while (!at_end() && is_json_white_space(text_[pos_])) ++pos_;
    if (at_end()) return std::nullopt;
    return text_[pos_];
}

ReadError JsonCursor::error_here(ReadErrorKind kind, std::string message, std::string log_message) const {
    const std::size_t consumed = pos_;
    const std::string_view before = text_.substr(0, consumed);
    const std::size_t line_feeds = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t last_feed = before.rfind('\n');
    const std::size_t column = last_feed == std::string_view::npos ? consumed : consumed - last_feed - 1;
    return ReadError{kind, std::move(message), std::move(log_message), line_feeds + 1, column, path_};
}

ReadError JsonCursor::syntax_error_at_next(std::string_view message) {
    // Counting the offending byte as read makes the column point at it, not at the byte before. At
    // the end of the text there is nothing to count, so the position stays.
    if (!at_end()) bump();
    return error_here(ReadErrorKind::syntax, std::string(message), std::string(message));
}

ReadError JsonCursor::syntax_error_here(std::string_view message) const {
    return error_here(ReadErrorKind::syntax, std::string(message), std::string(message));
}

ReadError JsonCursor::data_error(std::string message, std::string log_message) const {
    return error_here(ReadErrorKind::data, std::move(message), std::move(log_message));
}

// The allowance starts at 128 and the test stops at 1, so the 128th nested container is refused.
// This is what bounds the recursion of read_any. Each success needs one leave() after the closing
// bracket; the error paths omit it because reading stops at the first fault.
std::expected<void, ReadError> JsonCursor::enter() {
    if (allowance_ == 1) return std::unexpected(syntax_error_at_next("recursion limit exceeded"));
    --allowance_;
    bump();
    return {};
}

// Compares only the letters of the word. In `nullx` the word is accepted and the x is left for
// whatever reads next, which must refuse it.
std::expected<void, ReadError> JsonCursor::read_ident(std::string_view word) {
    bump();  // the first letter, already seen
    for (const char expected : word.substr(1)) {
        if (at_end()) return std::unexpected(syntax_error_at_next(eof_value));
        if (text_[pos_] != expected) return std::unexpected(syntax_error_at_next("expected ident"));
        bump();
    }
    return {};
}

// Requires at least one digit, so `1.` and `1e` fail here instead of passing as numbers.
std::expected<void, ReadError> JsonCursor::scan_digits() {
    if (at_end()) return std::unexpected(syntax_error_at_next(eof_value));
    if (!is_digit(text_[pos_])) return std::unexpected(syntax_error_at_next("invalid number"));
    while (!at_end() && is_digit(text_[pos_])) bump();
    return {};
}

// The caller must have seen a '-' or a digit, since the first byte is read without an end check.
// The syntax is checked first, byte by byte; only then is the covered text converted, so
// std::from_chars is given nothing but well-formed numbers.
std::expected<JsonNumber, ReadError> JsonCursor::read_number(bool convert) {
    const std::size_t start = pos_;
    const bool negative = text_[pos_] == '-';
    if (negative) bump();
    if (at_end()) return std::unexpected(syntax_error_at_next(eof_value));
    // A leading zero must stand alone: `0` and `0.5` pass, `01` is refused.
    if (text_[pos_] == '0') {
        bump();
        if (!at_end() && is_digit(text_[pos_])) return std::unexpected(syntax_error_at_next("invalid number"));
    } else if (auto digits = scan_digits(); !digits) {
        return std::unexpected(std::move(digits.error()));
    }
    // Stays true only without fraction and exponent; `1.0` and `1e2` therefore become floating
    // even though their values are integers.
    bool whole = true;
    if (!at_end() && text_[pos_] == '.') {
        whole = false;
        bump();
        if (auto digits = scan_digits(); !digits) return std::unexpected(std::move(digits.error()));
    }
    if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        whole = false;
        bump();
        if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) bump();
        if (auto digits = scan_digits(); !digits) return std::unexpected(std::move(digits.error()));
    }
    JsonNumber number;
    // Without conversion there is no range check either, so a skipped 1e999 passes while the same
    // number read as a value is refused.
    if (!convert) return number;

    const std::string_view text = text_.substr(start, pos_ - start);
    // The sign is cut off because the digits are parsed as unsigned, which std::from_chars does
    // not accept with a minus.
    const std::string_view magnitude = text.substr(negative ? 1 : 0);
    if (whole) {
        std::uint64_t value = 0;
        const auto [end, ec] = std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), value);
        // 2^63, the magnitude of INT64_MIN, is the largest that a negative integer may have.
        constexpr std::uint64_t negative_limit = std::uint64_t{1} << 63;
        if (ec == std::errc{} && !negative) {
            number.form = JsonNumber::Form::unsigned_integer;
            number.unsigned_value = value;
            return number;
        }
        if (ec == std::errc{} && value <= negative_limit) {
            // -0 is the integer 0.
            number.form = value == 0 ? JsonNumber::Form::unsigned_integer : JsonNumber::Form::negative_integer;
            // INT64_MIN is set directly because its magnitude does not fit in std::int64_t and
            // negating it would overflow.
            number.signed_value = value == negative_limit ? INT64_MIN : -static_cast<std::int64_t>(value);
            return number;
        }
    }
    // Integers outside the 64-bit ranges also arrive here and lose precision: 18446744073709551616
    // and -9223372036854775809 become floating values.
    number.form = JsonNumber::Form::floating;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number.floating_value);
    // std::from_chars reports overflow and underflow with the same code and leaves the value
    // untouched, so the text has to tell them apart. 1e400 is an error, while -1e-400 becomes -0.0
    // with its sign kept.
    if (ec == std::errc::result_out_of_range) {
        if (is_too_large(text))
            return std::unexpected(syntax_error_here("number out of range"));
        number.floating_value = negative ? -0.0 : 0.0;
    }
    return number;
}

// Reads exactly four digits, high digit first: `00e9` runs through 0, 0, 14 and 14 * 16 + 9 = 233.
// A fifth hex digit is left as ordinary text.
std::expected<std::uint32_t, ReadError> JsonCursor::scan_hex4() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (at_end()) return std::unexpected(syntax_error_at_next(eof_string));
        const int digit = hex_value(text_[pos_]);
        if (digit < 0) return std::unexpected(syntax_error_at_next("invalid escape"));
        bump();
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

// After the backslash.
std::expected<void, ReadError> JsonCursor::scan_escape(std::string* out) {
    if (at_end()) return std::unexpected(syntax_error_at_next(eof_string));
    const char c = text_[pos_];
    // Zero means that no single-byte escape matched, which after the switch leaves only 'u'; no
    // simple escape stands for the zero byte.
    char simple = 0;
    switch (c) {
        case '"': simple = '"'; break;
        case '\\': simple = '\\'; break;
        case '/': simple = '/'; break;
        case 'b': simple = '\b'; break;
        case 'f': simple = '\f'; break;
        case 'n': simple = '\n'; break;
        case 'r': simple = '\r'; break;
        case 't': simple = '\t'; break;
        case 'u': break;
        default: return std::unexpected(syntax_error_at_next("invalid escape"));
    }
    bump();
    // A null `out` means the string is being skipped: the escape is checked in full but nothing is
    // stored.
    if (simple != 0) {
        if (out) out->push_back(simple);
        return {};
    }
    auto first = scan_hex4();
    if (!first) return std::unexpected(std::move(first.error()));
    char32_t code_point = *first;
    // The second half of a surrogate pair cannot come first. All four digits have been read by
    // now, so the error is placed at the current position.
    if (*first >= 0xDC00 && *first <= 0xDFFF)
        return std::unexpected(syntax_error_here("lone leading surrogate in hex escape"));
    if (*first >= 0xD800 && *first <= 0xDBFF) {
        for (const char expected : {'\\', 'u'}) {
            if (at_end()) return std::unexpected(syntax_error_at_next(eof_string));
            if (text_[pos_] != expected) return std::unexpected(syntax_error_at_next("unexpected end of hex escape"));
            bump();
        }
        auto second = scan_hex4();
        if (!second) return std::unexpected(std::move(second.error()));
        if (*second < 0xDC00 || *second > 0xDFFF)
            return std::unexpected(syntax_error_here("lone leading surrogate in hex escape"));
        code_point = 0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00);
    }
    if (out) append_utf8(*out, code_point);
    return {};
}

// After the opening quote, up to and including the closing one. The raw bytes
// must be UTF-8; that is judged when the string is complete.
std::expected<void, ReadError> JsonCursor::scan_string(std::string* out) {
    // Remembers a bad run without stopping, so a syntax fault later in the same string, such as an
    // invalid escape, is reported in preference to the encoding fault.
    bool valid = true;
    for (;;) {
        const std::size_t run_start = pos_;
        while (!at_end()) {
            const auto b = static_cast<unsigned char>(text_[pos_]);
            // The bytes that end a run are all ASCII and cannot be part of a multibyte UTF-8
            // sequence. Checking each run alone therefore misses nothing, and a sequence cut short
            // by one of them is invalid in its run.
            if (b == '"' || b == '\\' || b < 0x20) break;
            bump();
        }
        const std::string_view run = text_.substr(run_start, pos_ - run_start);
        valid = valid && is_valid_utf8(run);
        if (out) out->append(run);
        if (at_end()) return std::unexpected(syntax_error_at_next(eof_string));
        const char c = text_[pos_];
        if (c == '"') {
            bump();
            if (!valid)
                return std::unexpected(syntax_error_here("invalid unicode code point"));
            return {};
        }
        // Only a byte below 0x20 is left at this point; a raw line feed or tab inside a string
        // must be written as an escape.
        if (c != '\\') return std::unexpected(syntax_error_at_next(control_character));
        bump();
        if (auto escape = scan_escape(out); !escape) return escape;
    }
}

std::expected<std::string, ReadError> JsonCursor::read_string() {
    bump();  // the opening quote
    std::string text;
    if (auto scanned = scan_string(&text); !scanned) return std::unexpected(std::move(scanned.error()));
    return text;
}

// Consumes a scalar fully but leaves '[' and '{' unread, so the caller can still enter the
// container or report its type at that position. `next` is a copy of the byte and stays usable
// after the cursor has moved on.
std::expected<JsonScalar, ReadError> JsonCursor::read_scalar() {
    const auto next = peek();
    if (!next) return std::unexpected(syntax_error_at_next(eof_value));
    JsonScalar scalar;
    switch (*next) {
        case 'n':
            if (auto r = read_ident("null"); !r) return std::unexpected(std::move(r.error()));
            scalar.type = JsonScalar::Type::null;
            return scalar;
        case 't':
        case 'f':
            if (auto r = read_ident(*next == 't' ? "true" : "false"); !r) return std::unexpected(std::move(r.error()));
            scalar.type = JsonScalar::Type::boolean;
            scalar.boolean = *next == 't';
            return scalar;
        case '"': {
            auto text = read_string();
            if (!text) return std::unexpected(std::move(text.error()));
            scalar.type = JsonScalar::Type::string;
            scalar.text = std::move(*text);
            return scalar;
        }
        case '[': scalar.type = JsonScalar::Type::sequence; return scalar;
        case '{': scalar.type = JsonScalar::Type::map; return scalar;
        default: break;
    }
    // Any other byte, such as a stray comma or closing bracket, cannot start a value.
    if (*next != '-' && !is_digit(*next)) return std::unexpected(syntax_error_at_next("expected value"));
    auto number = read_number(true);
    if (!number) return std::unexpected(std::move(number.error()));
    scalar.type = JsonScalar::Type::number;
    scalar.number = *number;
    return scalar;
}

// An empty optional means that the object closed, which differs from an empty member name `""`.
// The colon is not read; expect_colon must follow before the value.
std::expected<std::optional<std::string>, ReadError> JsonCursor::next_key(bool first) {
    auto next = peek();
    if (next == '}') {
        bump();
        return std::optional<std::string>{};
    }
    // Before a later member a comma is required, and after that comma a '}' is refused: `{"a":1,}`
    // fails as a trailing comma, while `{}` has already returned above.
    if (!first) {
        if (!next) return std::unexpected(syntax_error_at_next(eof_object));
        if (*next != ',') return std::unexpected(syntax_error_at_next("expected `,` or `}`"));
        bump();
        next = peek();
        if (!next) return std::unexpected(syntax_error_at_next(eof_value));
        if (*next == '}') return std::unexpected(syntax_error_at_next("trailing comma"));
    } else if (!next) {
        return std::unexpected(syntax_error_at_next(eof_object));
    }
    // Also catches `{,`, because the first member skips the comma check.
    if (*next != '"') return std::unexpected(syntax_error_at_next("key must be a string"));
    auto key = read_string();
    if (!key) return std::unexpected(std::move(key.error()));
    return std::optional<std::string>(std::move(*key));
}

std::expected<void, ReadError> JsonCursor::expect_colon() {
    const auto next = peek();
    if (!next) return std::unexpected(syntax_error_at_next(eof_object));
    if (*next != ':') return std::unexpected(syntax_error_at_next("expected `:`"));
    bump();
    return {};
}

std::expected<bool, ReadError> JsonCursor::next_element(bool first) {
    auto next = peek();
    if (next == ']') {
        bump();
        return false;
    }
    if (!next) return std::unexpected(syntax_error_at_next(eof_list));
    // The byte is not examined here: for `[,` this returns true and the value reader then refuses
    // the comma.
    if (first) return true;
    if (*next != ',') return std::unexpected(syntax_error_at_next("expected `,` or `]`"));
    bump();
    next = peek();
    if (!next) return std::unexpected(syntax_error_at_next(eof_value));
    if (*next == ']') return std::unexpected(syntax_error_at_next("trailing comma"));
    return true;
}

// Called when the wanted elements have been read, so a comma is always an error. It is read only
// to choose the message: with two elements allowed, `[1,2,]` has a trailing comma and `[1,2,3]`
// has trailing characters.
std::expected<void, ReadError> JsonCursor::close_fixed_array() {
    const auto next = peek();
    if (!next) return std::unexpected(syntax_error_at_next(eof_list));
    if (*next == ']') {
        bump();
        return {};
    }
    if (*next == ',') {
        bump();
        if (peek() == ']') return std::unexpected(syntax_error_at_next("trailing comma"));
    }
    return std::unexpected(syntax_error_at_next("trailing characters"));
}

// The caller must have called peek() and found a byte, since text_[pos_] is read unchecked.
// Strings and numbers go through the same scanners as real reads, but without storing or
// converting.
std::expected<void, ReadError> JsonCursor::skip_scalar() {
    const char next = text_[pos_];
    switch (next) {
        case 'n': return read_ident("null");
        case 't': return read_ident("true");
        case 'f': return read_ident("false");
        case '"': bump(); return scan_string(nullptr);
        default: break;
    }
    if (next != '-' && !is_digit(next)) return std::unexpected(syntax_error_at_next("expected value"));
    if (auto number = read_number(false); !number) return std::unexpected(std::move(number.error()));
    return {};
}

// After "[" or "{" of a skipped value: whether it closed at once; for an object
// that did not, its first member name and colon have been read.
std::expected<bool, ReadError> JsonCursor::skip_open(char bracket) {
    bool closed = false;
    if (bracket == '[') {
        auto more = next_element(true);
        if (!more) return std::unexpected(std::move(more.error()));
        return !*more;
    }
    if (auto head = skip_member_head(true, closed); !head) return std::unexpected(std::move(head.error()));
    return closed;
}

// `closed` is set only if the key could be read; on an error the caller must not use it. The
// member name is dropped.
std::expected<void, ReadError> JsonCursor::skip_member_head(bool first, bool& closed) {
    auto key = next_key(first);
    if (!key) return std::unexpected(std::move(key.error()));
    closed = !key->has_value();
    if (closed) return {};
    return expect_colon();
}

// Keeps its own stack instead of recursing, so depth costs heap memory and not call stack. In
// `[1,{"a":2}]` the '[' is pushed, 1 ends and the comma is read, then '{' is pushed with its first
// name read. After 2, the inner loop reads '}' and ']' and pops both, which leaves the stack empty
// and ends the skip.
std::expected<void, ReadError> JsonCursor::skip_value() {
    // The brackets open around the position, innermost last.
    std::vector<char> open;
    for (;;) {
        const auto next = peek();
        if (!next) return std::unexpected(syntax_error_at_next(eof_value));
        bool finished_value = true;
        if (*next == '[' || *next == '{') {
            bump();
            auto closed = skip_open(*next);
            if (!closed) return std::unexpected(std::move(closed.error()));
            // An empty container closes at once and counts as a finished value, so it is never
            // pushed.
            if (!*closed) {
                open.push_back(*next);
                finished_value = false;
            }
        } else if (auto scalar = skip_scalar(); !scalar) {
            return scalar;
        }
        // After a complete value: close what ends here, then go on to the next value.
        while (finished_value && !open.empty()) {
            bool closed = false;
            if (open.back() == '[') {
                auto more = next_element(false);
                if (!more) return std::unexpected(std::move(more.error()));
                closed = !*more;
            } else if (auto head = skip_member_head(false, closed); !head) {
                return head;
            }
            // Another element or member follows, its comma (and for objects its name and colon)
            // already read, so the outer loop can read the value directly.
            if (!closed) break;
            open.pop_back();
        }
        if (open.empty() && finished_value) return {};
    }
}

std::expected<nlohmann::json, ReadError> JsonCursor::read_any_array() {
    if (auto entered = enter(); !entered) return std::unexpected(std::move(entered.error()));
    nlohmann::json array = nlohmann::json::array();
    for (std::size_t index = 0;; ++index) {
        auto more = next_element(index == 0);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        // Opened after the separator has been read, so a missing comma is reported with the path
        // of the array and a fault in the element with its index.
        PathScope scope(*this, index);
        auto item = read_any();
        if (!item) return item;
        array.push_back(std::move(*item));
    }
    leave();
    return array;
}

std::expected<nlohmann::json, ReadError> JsonCursor::read_any_object() {
    if (auto entered = enter(); !entered) return std::unexpected(std::move(entered.error()));
    nlohmann::json object = nlohmann::json::object();
    for (bool first = true;; first = false) {
        auto key = next_key(first);
        if (!key) return std::unexpected(std::move(key.error()));
        if (!*key) break;
        if (auto colon = expect_colon(); !colon) return std::unexpected(std::move(colon.error()));
        // The step starts only after the colon, so faults in the name or colon carry the path of
        // the object itself.
        PathScope scope(*this, **key);
        auto value = read_any();
        if (!value) return value;
        object[**key] = std::move(*value);
    }
    leave();
    return object;
}

// Recurses through the array and object readers, each of which takes from the nesting allowance.
// At the end of the text neither bracket matches and read_scalar supplies the error.
std::expected<nlohmann::json, ReadError> JsonCursor::read_any() {
    const auto next = peek();
    if (next == '[') return read_any_array();
    if (next == '{') return read_any_object();
    auto scalar = read_scalar();
    if (!scalar) return std::unexpected(std::move(scalar.error()));
    switch (scalar->type) {
        case JsonScalar::Type::boolean: return nlohmann::json(scalar->boolean);
        case JsonScalar::Type::string: return nlohmann::json(std::move(scalar->text));
        case JsonScalar::Type::number: break;
        // Only null reaches this case, since arrays and objects were sent to their own readers
        // above.
        default: return nlohmann::json(nullptr);
    }
    switch (scalar->number.form) {
        // Keeping the unsigned form apart preserves values above INT64_MAX exactly.
        case JsonNumber::Form::unsigned_integer: return nlohmann::json(scalar->number.unsigned_value);
        case JsonNumber::Form::negative_integer: return nlohmann::json(scalar->number.signed_value);
        case JsonNumber::Form::floating: break;
    }
    return nlohmann::json(scalar->number.floating_value);
}

}  // namespace quorvane::records
