#pragma once
// Writing records as JSON values, and JSON values as compact text.
//
//   to_json(invoice);                       // an object of every member in Record<Invoice>
//   to_json_text(to_json(relations));       // a list of records: an array in list order
//
// The record writer works from the member table of record_members.hpp, the one
// the body reader uses: each member is written under its JSON name, its value
// by its C++ type:
//   std::string, std::string_view     string
//   bool                              boolean
//   any other integral type           integer
//   quorvane::Decimal                 string in its text form ("10.50", "-123.4", "0")
//   quorvane::Date                    string, "%Y-%m-%d"
//   an Enumeration<E> type            string, the variant's text
//   std::optional<X>                  X, or null when none; an optional member
//                                     declared .left_out_when_absent() is then
//                                     not written at all
//   std::vector<X>                    array of X, in list order
//   a Record<R> type                  nested object
//   nlohmann::json                    as it is
// Every record written today writes exactly the members its reader reads, so
// one table serves both. Records that are only written (Totals, TreatmentTotal,
// the connector catalogue) have a table too, of required(...) members, that
// only the writer uses.
//
// nlohmann::json keeps object members in a std::map, so every object is written
// with its members in ascending byte order of their names, at every level. No
// writer can fail for any value, so they return the value itself.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/dates.hpp"
#include "common/decimal.hpp"
#include "records/enumeration.hpp"
#include "records/enumerations.hpp"
#include "records/record_members.hpp"

namespace quorvane::records {

// Compact JSON text: no blanks; strings as UTF-8 with only the escapes JSON
// requires (", \, \b \f \n \r \t, other characters below U+0020 as \u00xx);
// "/" and non-ASCII unchanged. Bytes that are not UTF-8 are written as U+FFFD.
// Integers are written exactly. Objects come out in their own member order:
// sorted for nlohmann::json, insertion order for nlohmann::ordered_json (the few
// stored formats with a declared order).
std::string to_json_text(const nlohmann::json& value);
std::string to_json_text(const nlohmann::ordered_json& value);

// The same text appended to `out`: a value, or one string with its quotes.
void append_json_text(std::string& out, const nlohmann::json& value);
void append_json_string(std::string& out, std::string_view text);

// A value as a member of a record is written (the table above).
template <typename V>
nlohmann::json json_value(const V& value);

// A record as an object of its members.
template <RecordType T>
nlohmann::json to_json(const T& record) {
    nlohmann::json out = nlohmann::json::object();
    all_members<T>([&](const auto& member, std::size_t) {
        const auto& value = record.*(member.field);
        if constexpr (MemberTraits<std::remove_cvref_t<decltype(member)>>::is_optional)
            if (!value && member.when_absent == WhenAbsent::left_out) return true;
        out[std::string(member.name)] = json_value(value);
        return true;
    });
    return out;
}

// A list of records as an array of objects, in list order.
template <RecordType T>
nlohmann::json to_json(const std::vector<T>& records) {
    return json_value(records);
}

// Non-negative numbers are held unsigned, negative ones signed.
nlohmann::json integer_json(std::int64_t value);

template <typename V>
nlohmann::json json_value(const V& value) {
    if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, std::string_view>)
        return nlohmann::json(std::string(value));
    else if constexpr (std::is_same_v<V, bool>)
        return nlohmann::json(value);
    else if constexpr (std::is_integral_v<V> && std::is_unsigned_v<V>)
        return nlohmann::json(static_cast<std::uint64_t>(value));
    else if constexpr (std::is_integral_v<V>)
        return integer_json(value);
    else if constexpr (std::is_same_v<V, Decimal>)
        return nlohmann::json(value.to_string());
    else if constexpr (std::is_same_v<V, Date>)
        return nlohmann::json(format_date(value));
    else if constexpr (EnumerationType<V>)
        return nlohmann::json(std::string(enum_text(value)));
    else if constexpr (is_optional_v<V>)
        return value ? json_value(*value) : nlohmann::json(nullptr);
    else if constexpr (is_list_v<V>) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& item : value) array.push_back(json_value(item));
        return array;
    } else if constexpr (RecordType<V>)
        return to_json(value);
    else if constexpr (std::is_same_v<V, nlohmann::json>)
        return value;
    else
        static_assert(sizeof(V) == 0, "no JSON form for this type");
}

// Member writers for objects that are not records (replies a route puts
// together): each adds (name, value) as the record writer writes a member of
// that type.
template <typename V>
void json_field(nlohmann::json& object, std::string_view name, const V& value) {
    object[std::string(name)] = json_value(value);
}

inline void json_field_string(nlohmann::json& object, std::string_view name, std::string_view value) {
    json_field(object, name, value);
}
inline void json_field_opt_string(nlohmann::json& object, std::string_view name,
                                  const std::optional<std::string>& value) {
    json_field(object, name, value);
}
inline void json_field_bool(nlohmann::json& object, std::string_view name, bool value) {
    json_field(object, name, value);
}
inline void json_field_i64(nlohmann::json& object, std::string_view name, std::int64_t value) {
    json_field(object, name, value);
}
inline void json_field_decimal(nlohmann::json& object, std::string_view name, const Decimal& value) {
    json_field(object, name, value);
}
inline void json_field_date(nlohmann::json& object, std::string_view name, const Date& value) {
    json_field(object, name, value);
}
inline void json_field_opt_date(nlohmann::json& object, std::string_view name, const std::optional<Date>& value) {
    json_field(object, name, value);
}
inline void json_field_reasons(nlohmann::json& object, std::string_view name,
                               const std::vector<std::string_view>& values) {
    json_field(object, name, values);
}
template <EnumerationType E>
void json_field_enum(nlohmann::json& object, std::string_view name, E value) {
    json_field(object, name, value);
}

// A list as a JSON array of the element writer's values, in list order, for
// elements that are not records (a record list is json_field(object, name, list)).
template <typename T, typename Writer>
void json_field_list(nlohmann::json& object, std::string_view name, const std::vector<T>& items, Writer&& write) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& item : items) array.push_back(write(item));
    object[std::string(name)] = std::move(array);
}

}  // namespace quorvane::records
