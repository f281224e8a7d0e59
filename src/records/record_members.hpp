#pragma once
// Declaring a record: its type name and its members in declaration order.
//
//   struct PosCloseBody {
//       std::string register_;                 // JSON name "register", a C++ keyword
//       std::optional<std::string> business_day;
//       std::string currency;
//   };
//   template <> struct Record<PosCloseBody> {
//       static constexpr std::string_view name = "PosCloseBody";
//       static constexpr auto members = std::tuple{
//           required("register", &PosCloseBody::register_),
//           optional("business_day", &PosCloseBody::business_day),
//           defaulted("currency", &PosCloseBody::currency, "EUR"),
//       };
//   };
//
// The JSON name is always the first argument, so a member whose JSON name is a
// C++ keyword simply has another C++ identifier. The value kind follows from the
// C++ type of the member (see json_reader.hpp). The same declaration serves the
// body reader (object and array form), the query reader and the JSON writer
// (json_writer.hpp), which writes every member in the table. Records that are
// only written declare their members with required(...).
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "common/value_kinds.hpp"

namespace quorvane::records {

// Specialise for every record: `name` (the type name used in the "struct X" texts)
// and `members` (a tuple of required / optional / defaulted descriptors).
template <typename T>
struct Record;

template <typename T>
concept RecordType = requires {
    { Record<T>::name } -> std::convertible_to<std::string_view>;
    Record<T>::members;
};

// Whether an optional member may be left off at the end of the array form.
enum class ArrayEnd {
    may_end,        // the array may stop before it; the member is then none
    needs_element,  // the array must still hold its element (null for none)
};

// How the JSON writer writes an optional member that is none.
enum class WhenAbsent {
    written_null,  // the member is written with the value null
    left_out,      // the member is not written at all
};

// Must be given; null is refused unless the member holds any JSON value.
template <typename T, typename F>
struct RequiredMember {
    std::string_view name;
    F T::*field;
};

// Absent or null gives none.
template <typename T, typename F>
struct OptionalMember {
    std::string_view name;
    std::optional<F> T::*field;
    ArrayEnd array_end;
    WhenAbsent when_absent;

    // The writer leaves the member out when it is none:
    //   optional("docs_url", &ConnectorDescriptor::docs_url).left_out_when_absent()
    constexpr OptionalMember left_out_when_absent() const {
        OptionalMember member = *this;
        member.when_absent = WhenAbsent::left_out;
        return member;
    }
};

// Absent gives the fallback: a value convertible to F, or a callable returning
// one (defaulted(name, field) without one gives F{}). Null is refused as for a
// required member.
template <typename T, typename F, typename D>
struct DefaultedMember {
    std::string_view name;
    F T::*field;
    D fallback;

    F fallback_value() const {
        if constexpr (std::is_invocable_v<const D&>)
            return fallback();
        else
            return F(fallback);
    }
};

template <typename T, typename F>
constexpr RequiredMember<T, F> required(std::string_view name, F T::*field) {
    return {name, field};
}

template <typename T, typename F>
constexpr OptionalMember<T, F> optional(std::string_view name, std::optional<F> T::*field,
                                        ArrayEnd array_end = ArrayEnd::may_end) {
    return {name, field, array_end, WhenAbsent::written_null};
}

template <typename T, typename F, typename D>
constexpr DefaultedMember<T, F, D> defaulted(std::string_view name, F T::*field, D fallback) {
    return {name, field, fallback};
}

template <typename T, typename F>
constexpr auto defaulted(std::string_view name, F T::*field) {
    return defaulted(name, field, [] { return F{}; });
}

template <typename M>
struct MemberTraits;
template <typename T, typename F>
struct MemberTraits<RequiredMember<T, F>> {
    using Value = F;
    static constexpr bool is_optional = false;
    static constexpr bool is_defaulted = false;
};
template <typename T, typename F>
struct MemberTraits<OptionalMember<T, F>> {
    using Value = F;
    static constexpr bool is_optional = true;
    static constexpr bool is_defaulted = false;
};
template <typename T, typename F, typename D>
struct MemberTraits<DefaultedMember<T, F, D>> {
    using Value = F;
    static constexpr bool is_optional = false;
    static constexpr bool is_defaulted = true;
};

// Value kinds that the reader and the writer both tell apart.
using quorvane::is_list_v;
using quorvane::is_optional_v;

template <RecordType T>
constexpr std::size_t member_count() {
    return std::tuple_size_v<std::remove_cvref_t<decltype(Record<T>::members)>>;
}

// Calls fn(member, index) for the members in order until fn returns false;
// returns whether every call returned true.
template <RecordType T, typename Fn>
constexpr bool all_members(Fn&& fn) {
    return std::apply(
        [&](const auto&... member) {
            std::size_t index = 0;
            return (fn(member, index++) && ...);
        },
        Record<T>::members);
}

}  // namespace quorvane::records
