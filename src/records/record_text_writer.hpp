#pragma once
// Writing records straight into JSON text, without a JSON tree in between.
//
//   std::string body;
//   append_record_text(body, invoice);     // the bytes of to_json_text(to_json(invoice))
//   append_value_text(body, totals_or_none);
//
// The text is exactly the one to_json_text(to_json(x)) gives (json_writer.hpp):
// the same member table, the same value forms and escapes, and every object's
// members in ascending byte order of their names at every level. That order is
// worked out from the member table when the program is compiled, so writing a
// record costs no sorting and no allocation beyond the text itself. Big replies
// (lists of thousands of records) are written this way.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/text_room.hpp"
#include "records/json_writer.hpp"

namespace quorvane::records {

template <typename V>
void append_value_text(std::string& out, const V& value);

// Decimal digits, with a minus sign when negative. fmt::format_int writes them
// without the format-string machinery, which every file would compile again.
template <typename I>
void append_integer_text(std::string& out, I value) {
    const fmt::format_int text(value);
    out.append(text.data(), text.size());
}

// The member indexes of Record<T> in ascending byte order of their JSON names.
template <RecordType T>
constexpr auto sorted_member_order() {
    constexpr std::size_t count = member_count<T>();
    std::array<std::string_view, count> names{};
    all_members<T>([&](const auto& member, std::size_t index) {
        names[index] = member.name;
        return true;
    });
    std::array<std::size_t, count> order{};
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    for (std::size_t i = 1; i < count; ++i)
        if (names[order[i - 1]] == names[order[i]]) throw "two members of a record share a JSON name";
    return order;
}

// Writes one member: ",name:value" (no comma for the first one written); an
// absent member declared .left_out_when_absent() is not written.
template <typename Member, typename T>
void append_member_text(std::string& out, const Member& member, const T& record, bool& first) {
    const auto& value = record.*(member.field);
    if constexpr (MemberTraits<Member>::is_optional)
        if (!value && member.when_absent == WhenAbsent::left_out) return;
    if (!first) out.push_back(',');
    first = false;
    append_json_string(out, member.name);
    out.push_back(':');
    append_value_text(out, value);
}

template <RecordType T>
void append_record_text(std::string& out, const T& record) {
    static constexpr auto order = sorted_member_order<T>();
    out.push_back('{');
    bool first = true;
    [&]<std::size_t... P>(std::index_sequence<P...>) {
        (append_member_text(out, std::get<order[P]>(Record<T>::members), record, first), ...);
    }
    (std::make_index_sequence<order.size()>{});
    out.push_back('}');
}

template <typename V>
void append_value_text(std::string& out, const V& value) {
    if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, std::string_view>)
        append_json_string(out, value);
    else if constexpr (std::is_same_v<V, bool>)
        out += value ? "true" : "false";
    else if constexpr (std::is_integral_v<V> && std::is_unsigned_v<V>)
        append_integer_text(out, static_cast<std::uint64_t>(value));
    else if constexpr (std::is_integral_v<V>)
        append_integer_text(out, static_cast<std::int64_t>(value));
    else if constexpr (std::is_same_v<V, Decimal>)
        append_json_string(out, value.to_string());
    else if constexpr (std::is_same_v<V, Date>)
        append_json_string(out, format_date(value));
    else if constexpr (EnumerationType<V>)
        append_json_string(out, enum_text(value));
    else if constexpr (is_optional_v<V>) {
        if (value)
            append_value_text(out, *value);
        else
            out += "null";
    } else if constexpr (is_list_v<V>) {
        out.push_back('[');
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) out.push_back(',');
            append_value_text(out, value[i]);
        }
        out.push_back(']');
    } else if constexpr (RecordType<V>)
        append_record_text(out, value);
    else if constexpr (std::is_same_v<V, nlohmann::json>)
        append_json_text(out, value);
    else
        static_assert(sizeof(V) == 0, "no JSON form for this type");
}

// The text of one value: the bytes of to_json_text(json_value(value)).
template <typename V>
std::string value_text(const V& value) {
    std::string out;
    append_value_text(out, value);
    return out;
}

// An object of a few named values, such as a reply's {"id":...,"status":...},
// with its members in ascending byte order of their names as every object is
// written. A value is anything append_value_text writes, or a text.
//
//   ObjectText reply;
//   reply.add("status", "saved").add("id", id);
//   std::string body = reply.finish();   // {"id":"...","status":"saved"}
class ObjectText {
public:
    template <typename V>
    ObjectText& add(std::string_view name, const V& value) {
        std::string text;
        if constexpr (std::is_convertible_v<const V&, std::string_view>)
            append_json_string(text, std::string_view(value));
        else
            append_value_text(text, value);
        add_text(name, std::move(text));
        return *this;
    }
    // Every member of a record that append_record_text writes, beside the others.
    template <RecordType T>
    ObjectText& add_members_of(const T& record) {
        all_members<T>([&](const auto& member, std::size_t) {
            const auto& value = record.*(member.field);
            if constexpr (MemberTraits<std::remove_cvref_t<decltype(member)>>::is_optional)
                if (!value && member.when_absent == WhenAbsent::left_out) return true;
            add(member.name, value);
            return true;
        });
        return *this;
    }
    // A value whose text is written already, such as an array_text.
    ObjectText& add_text(std::string_view name, std::string text) {
        members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(name),
                              std::forward_as_tuple(std::move(text)));
        return *this;
    }
    // The object; the members are given up to it. A name added again keeps the
    // value added last.
    std::string finish();

private:
    std::vector<std::pair<std::string, std::string>> members_;  // name, value text
};

inline void add_members(ObjectText&) {}
template <typename V, typename... Rest>
void add_members(ObjectText& object, std::string_view name, const V& value, const Rest&... rest) {
    object.add(name, value);
    add_members(object, rest...);
}

// object_text("id", id, "status", "saved"): an ObjectText of these pairs, finished.
template <typename... NamesAndValues>
std::string object_text(const NamesAndValues&... names_and_values) {
    ObjectText object;
    add_members(object, names_and_values...);
    return object.finish();
}

// An array of the texts `write(item)` gives for each item, in list order.
template <typename Items, typename Write>
std::string array_text(const Items& items, Write&& write) {
    std::string out = "[";
    for (const auto& item : items) {
        if (out.size() > 1) out.push_back(',');
        out += write(item);
    }
    out.push_back(']');
    return out;
}

// The body {"items":[record, ...]} of a list, written one record at a time as
// its rows are read: the bytes of to_json_text({{"items", to_json(records)}}).
// Its room is made and held as TextRoom (common/text_room.hpp) makes it: each
// record is written aside first, so that the text never grows past its room.
//
//   ItemsText text(row_count, budget);          // budget: the reply's room, or none
//   for (...) if (!text.add(record)) ...;       // false: no room for the list
//   auto body = std::move(text).finish();       // TextRefused: no room for its end
class ItemsText {
public:
    // `expected`: about how many records will be added. Once a few are written,
    // room is made for that many of their average size.
    explicit ItemsText(std::size_t expected = 0, TextBudget* budget = nullptr);

    // False, and from then on, when the budget has no room for the list: it is
    // dropped.
    template <RecordType T>
    bool add(const T& record) {
        item_.clear();
        if (text_.items() > 0) item_.push_back(',');
        append_record_text(item_, record);
        return text_.add(item_);
    }
    bool dropped() const { return text_.dropped(); }
    std::expected<WholeText, TextRefused> finish() &&;

private:
    TextRoom text_;
    std::string item_;  // the record being written
};

}  // namespace quorvane::records
