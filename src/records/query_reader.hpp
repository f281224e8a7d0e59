#pragma once
// Reading a request's query string into a query record.
//
//   struct CompanyQuery { std::optional<std::string> company_id; };
//   template <> struct Record<CompanyQuery> { ... optional("company_id", ...) ... };
//   auto query = read_query<CompanyQuery>(request.query);   // or InvalidQuery
//
// Keys are matched exactly against the record's member names; unknown keys are
// ignored, a key given twice is refused. Members hold texts (std::string) or
// integers of any width.
#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "records/record_members.hpp"
#include "records/request_refusal.hpp"

namespace quorvane::records {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// Splits the raw query (the part after "?") at "&" and each piece at its first
// "="; empty pieces are skipped and a piece without "=" has the empty value.
// Keys and values are form-decoded ("+" is a space, then percent escapes; a "%"
// that starts no escape stays as it is) and read as UTF-8, each ill-formed
// sequence becoming U+FFFD.
QueryPairs decode_query(std::string_view raw_query);

// A decimal integer with an optional "+" (or "-" when min < 0) and no blanks;
// the integer parse messages otherwise.
std::expected<std::uint64_t, std::string> parse_query_unsigned(std::string_view text, std::uint64_t max);
std::expected<std::int64_t, std::string> parse_query_signed(std::string_view text, std::int64_t min,
                                                            std::int64_t max);

template <typename F>
std::expected<F, std::string> read_query_value(const std::string& text) {
    if constexpr (std::is_same_v<F, std::string>) {
        return text;
    } else if constexpr (std::is_integral_v<F> && std::is_unsigned_v<F> && !std::is_same_v<F, bool>) {
        auto value = parse_query_unsigned(text, std::numeric_limits<F>::max());
        if (!value) return std::unexpected(std::move(value.error()));
        return static_cast<F>(*value);
    } else if constexpr (std::is_integral_v<F> && std::is_signed_v<F>) {
        auto value = parse_query_signed(text, std::numeric_limits<F>::min(), std::numeric_limits<F>::max());
        if (!value) return std::unexpected(std::move(value.error()));
        return static_cast<F>(*value);
    } else {
        static_assert(sizeof(F) == 0, "query members are texts or integers");
    }
}

std::string query_duplicate_field(std::string_view name);
std::string query_missing_field(std::string_view name);

// Reads a query record from decoded pairs; the message of the first fault.
template <RecordType T>
std::expected<T, std::string> read_query_pairs(const QueryPairs& pairs) {
    T record{};
    std::array<bool, member_count<T>()> given{};
    std::optional<std::string> failure;
    for (const auto& pair : pairs) {
        const std::string& key = pair.first;
        const std::string& value = pair.second;
        all_members<T>([&](const auto& member, std::size_t index) {
            if (member.name != key) return true;
            if (given[index]) {
                failure = query_duplicate_field(key);
                return false;
            }
            given[index] = true;
            auto read = read_query_value<typename MemberTraits<std::remove_cvref_t<decltype(member)>>::Value>(value);
            if (read)
                record.*(member.field) = std::move(*read);
            else
                failure = std::move(read.error());
            return false;
        });
        if (failure) return std::unexpected(std::move(*failure));
    }
    all_members<T>([&](const auto& member, std::size_t index) {
        using M = std::remove_cvref_t<decltype(member)>;
        if (given[index] || MemberTraits<M>::is_optional) return true;
        if constexpr (MemberTraits<M>::is_defaulted) {
            record.*(member.field) = member.fallback_value();
            return true;
        }
        failure = query_missing_field(member.name);
        return false;
    });
    if (failure) return std::unexpected(std::move(*failure));
    return record;
}

// The whole query check of a route: its record, or InvalidQuery.
template <RecordType T>
std::expected<T, RequestRefusal> read_query(std::string_view raw_query) {
    auto record = read_query_pairs<T>(decode_query(raw_query));
    if (!record) return std::unexpected(RequestRefusal::invalid_query(record.error()));
    return std::move(*record);
}

}  // namespace quorvane::records
