#pragma once
// Reading request bodies into records, in one pass over the body bytes.
//
//   struct LoginBody { std::string username; std::string password; };
//   template <> struct Record<LoginBody> {
//       static constexpr std::string_view name = "LoginBody";
//       static constexpr auto members = std::tuple{
//           required("username", &LoginBody::username),
//           required("password", &LoginBody::password),
//       };
//   };
//
//   auto login = read_json_text<LoginBody>(body);   // or a RequestRefusal
//
// The value kind of a member follows from its C++ type:
//   std::string                 text
//   bool                        boolean
//   any other integral type     integer of that width (std::int64_t for "integer")
//   quorvane::Decimal           decimal, from a JSON string
//   quorvane::Date              date, from a JSON string
//   an Enumeration<E> type      enumeration (enumeration.hpp)
//   std::vector<X>              list of X
//   a Record<R> type            nested record (object or array form)
//   nlohmann::json              any JSON value, kept as it was given
// A record reads as an object (members by name, in any order; unknown members
// skipped) or as an array of its members in declaration order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/dates.hpp"
#include "common/decimal.hpp"
#include "records/enumeration.hpp"
#include "records/json_cursor.hpp"
#include "records/read_error.hpp"
#include "records/record_members.hpp"
#include "records/request_refusal.hpp"

namespace quorvane::records {

// What happens to bytes after the first complete JSON value.
enum class TrailingBytes {
    ignored,  // request bodies: not examined
    refused,  // stored JSON texts: only blanks may follow
};

// Leaf kinds (json_reader.cpp).
std::expected<std::string, ReadError> read_text(JsonCursor& cursor);
std::expected<bool, ReadError> read_boolean(JsonCursor& cursor);
std::expected<Decimal, ReadError> read_decimal(JsonCursor& cursor);
std::expected<Date, ReadError> read_date_value(JsonCursor& cursor);

struct IntegerRange {
    std::int64_t min;
    std::uint64_t max;
    std::string_view type_name;
};
// A JSON number without fraction or exponent within the range.
std::expected<JsonNumber, ReadError> read_integer(JsonCursor& cursor, const IntegerRange& range);

// The code of the variant read as a string or as a one-member object {"text": null}.
std::expected<std::size_t, ReadError> read_enumeration(JsonCursor& cursor,
                                                       std::span<const std::string_view> texts);

// Reads the next value (not an array) and refuses it as "expected struct {name}".
ReadError not_a_record(JsonCursor& cursor, std::string_view name);
// Reads the next value (not an array) and refuses it as "expected a sequence".
ReadError not_a_sequence(JsonCursor& cursor);
ReadError duplicate_field(JsonCursor& cursor, std::string_view name);
ReadError missing_field(const JsonCursor& cursor, std::string_view name);
ReadError invalid_length(const JsonCursor& cursor, std::size_t index, std::string_view record_name,
                         std::size_t member_count);
// Only blanks may follow the value.
std::expected<void, ReadError> expect_end_of_text(JsonCursor& cursor);

template <typename T>
std::expected<T, ReadError> read_value(JsonCursor& cursor);

template <std::integral T>
constexpr std::string_view integer_type_name() {
    constexpr bool s = std::is_signed_v<T>;
    switch (sizeof(T)) {
        case 1: return s ? "i8" : "u8";
        case 2: return s ? "i16" : "u16";
        case 4: return s ? "i32" : "u32";
        default: return s ? "i64" : "u64";
    }
}

template <std::integral T>
std::expected<T, ReadError> read_integer_of(JsonCursor& cursor) {
    constexpr IntegerRange range{static_cast<std::int64_t>(std::numeric_limits<T>::min()),
                                 static_cast<std::uint64_t>(std::numeric_limits<T>::max()),
                                 integer_type_name<T>()};
    auto number = read_integer(cursor, range);
    if (!number) return std::unexpected(std::move(number.error()));
    if (number->form == JsonNumber::Form::negative_integer) return static_cast<T>(number->signed_value);
    return static_cast<T>(number->unsigned_value);
}

template <EnumerationType E>
std::expected<E, ReadError> read_enumeration_of(JsonCursor& cursor) {
    auto code = read_enumeration(cursor, Enumeration<E>::texts);
    if (!code) return std::unexpected(std::move(code.error()));
    return static_cast<E>(*code);
}

template <typename X>
std::expected<std::vector<X>, ReadError> read_list(JsonCursor& cursor) {
    if (cursor.peek() != '[') return std::unexpected(not_a_sequence(cursor));
    if (auto entered = cursor.enter(); !entered) return std::unexpected(std::move(entered.error()));
    std::vector<X> items;
    for (std::size_t index = 0;; ++index) {
        auto more = cursor.next_element(index == 0);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        PathScope scope(cursor, index);
        auto item = read_value<X>(cursor);
        if (!item) return std::unexpected(std::move(item.error()));
        items.push_back(std::move(*item));
    }
    cursor.leave();
    return items;
}

// Reads one member's value into the record, by the member's presence.
template <typename T, typename M>
std::expected<void, ReadError> read_member_value(JsonCursor& cursor, T& record, const M& member) {
    using Value = typename MemberTraits<M>::Value;
    if constexpr (MemberTraits<M>::is_optional) {
        if (cursor.peek() == 'n') {
            // Only null starts with 'n'; a misspelling fails here with its syntax fault.
            auto null = cursor.read_scalar();
            if (!null) return std::unexpected(std::move(null.error()));
            record.*(member.field) = std::nullopt;
            return {};
        }
    }
    auto value = read_value<Value>(cursor);
    if (!value) return std::unexpected(std::move(value.error()));
    record.*(member.field) = std::move(*value);
    return {};
}

// Gives an absent member its default; false for a member that must be given.
template <typename T, typename M>
bool fill_absent_member(T& record, const M& member, bool array_ended) {
    if constexpr (MemberTraits<M>::is_defaulted) {
        record.*(member.field) = member.fallback_value();
        return true;
    } else if constexpr (MemberTraits<M>::is_optional) {
        return !array_ended || member.array_end == ArrayEnd::may_end;
    } else {
        return false;
    }
}

// One member of the object form: a known member is read, an unknown one skipped.
template <RecordType T, std::size_t N>
std::expected<void, ReadError> read_object_member(JsonCursor& cursor, T& record, std::array<bool, N>& given,
                                                  std::string_view key) {
    std::optional<ReadError> failure;
    const bool known = !all_members<T>([&](const auto& member, std::size_t index) {
        if (member.name != key) return true;
        if (given[index]) {
            failure = duplicate_field(cursor, key);
            return false;
        }
        given[index] = true;
        if (auto colon = cursor.expect_colon(); !colon) {
            failure = std::move(colon.error());
            return false;
        }
        PathScope scope(cursor, key);
        if (auto read = read_member_value(cursor, record, member); !read) failure = std::move(read.error());
        return false;
    });
    if (failure) return std::unexpected(std::move(*failure));
    if (known) return {};
    if (auto colon = cursor.expect_colon(); !colon) return colon;
    PathScope scope(cursor, key);
    return cursor.skip_value();
}

template <RecordType T>
std::expected<T, ReadError> read_record_object(JsonCursor& cursor) {
    if (auto entered = cursor.enter(); !entered) return std::unexpected(std::move(entered.error()));
    T record{};
    std::array<bool, member_count<T>()> given{};
    for (bool first = true;; first = false) {
        auto key = cursor.next_key(first);
        if (!key) return std::unexpected(std::move(key.error()));
        if (!*key) break;
        if (auto read = read_object_member(cursor, record, given, **key); !read)
            return std::unexpected(std::move(read.error()));
    }
    cursor.leave();
    std::optional<ReadError> failure;
    all_members<T>([&](const auto& member, std::size_t index) {
        if (given[index] || fill_absent_member(record, member, false)) return true;
        failure = missing_field(cursor, member.name);
        return false;
    });
    if (failure) return std::unexpected(std::move(*failure));
    return record;
}

template <RecordType T>
std::expected<T, ReadError> read_record_array(JsonCursor& cursor) {
    if (auto entered = cursor.enter(); !entered) return std::unexpected(std::move(entered.error()));
    T record{};
    bool open = true;
    std::optional<ReadError> failure;
    all_members<T>([&](const auto& member, std::size_t index) {
        if (open) {
            auto more = cursor.next_element(index == 0);
            if (!more) {
                failure = std::move(more.error());
                return false;
            }
            open = *more;
        }
        if (open) {
            PathScope scope(cursor, index);
            if (auto read = read_member_value(cursor, record, member); !read) failure = std::move(read.error());
            return !failure;
        }
        if (fill_absent_member(record, member, true)) return true;
        failure = invalid_length(cursor, index, Record<T>::name, member_count<T>());
        return false;
    });
    if (failure) return std::unexpected(std::move(*failure));
    if (open)
        if (auto closed = cursor.close_fixed_array(); !closed) return std::unexpected(std::move(closed.error()));
    cursor.leave();
    return record;
}

// A record in object or array form.
template <RecordType T>
std::expected<T, ReadError> read_record(JsonCursor& cursor) {
    const auto start = cursor.peek();
    if (start == '{') return read_record_object<T>(cursor);
    if (start == '[') return read_record_array<T>(cursor);
    return std::unexpected(not_a_record(cursor, Record<T>::name));
}

template <typename T>
std::expected<T, ReadError> read_value(JsonCursor& cursor) {
    if constexpr (std::is_same_v<T, std::string>)
        return read_text(cursor);
    else if constexpr (std::is_same_v<T, bool>)
        return read_boolean(cursor);
    else if constexpr (std::is_integral_v<T>)
        return read_integer_of<T>(cursor);
    else if constexpr (std::is_same_v<T, Decimal>)
        return read_decimal(cursor);
    else if constexpr (std::is_same_v<T, Date>)
        return read_date_value(cursor);
    else if constexpr (EnumerationType<T>)
        return read_enumeration_of<T>(cursor);
    else if constexpr (is_list_v<T>)
        return read_list<typename T::value_type>(cursor);
    else if constexpr (RecordType<T>)
        return read_record<T>(cursor);
    else if constexpr (std::is_same_v<T, nlohmann::json>)
        return cursor.read_any();
    else
        static_assert(sizeof(T) == 0, "no value kind for this type");
}

// Reads one value of kind T from the start of `text`.
template <typename T>
std::expected<T, ReadError> read_json_value(std::string_view text, TrailingBytes trailing = TrailingBytes::ignored) {
    JsonCursor cursor(text);
    auto value = read_value<T>(cursor);
    if (!value) return value;
    if (trailing == TrailingBytes::refused)
        if (auto end = expect_end_of_text(cursor); !end) return std::unexpected(std::move(end.error()));
    return value;
}

// The body check after the body has been buffered: reads T, or MalformedJson /
// InvalidRecord with the formatted fault.
template <typename T>
std::expected<T, RequestRefusal> read_json_text(std::string_view body) {
    auto value = read_json_value<T>(body);
    if (!value) return std::unexpected(RequestRefusal::from_read_error(value.error()));
    return std::move(*value);
}

// The whole body check: content type, size, then the reading of T.
template <typename T>
std::expected<T, RequestRefusal> read_json_body(std::string_view content_type, std::string_view body) {
    if (!is_json_content_type(content_type)) return std::unexpected(RequestRefusal::unsupported_content_type());
    if (body.size() > max_body_bytes) return std::unexpected(RequestRefusal::body_too_large());
    return read_json_text<T>(body);
}

}  // namespace quorvane::records
