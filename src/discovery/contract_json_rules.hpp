#pragma once
// JSON of the family's coupling formats (the booking document, the discovery
// manifest): records written with their members in declared order, not sorted.
//
//   std::string body = records::to_json_text(declared_json(document));  // compact
//   std::string file = declared_json(manifest).dump(2);                  // pretty
//
// Members are written as json_writer.hpp writes them (same value forms), nested
// records and lists of records in their own declared order too.
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "records/json_writer.hpp"
#include "records/record_members.hpp"

namespace quorvane::discovery {

template <typename V>
nlohmann::ordered_json declared_json(const V& value) {
    if constexpr (records::RecordType<V>) {
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        records::all_members<V>([&](const auto& member, std::size_t) {
            out[std::string(member.name)] = declared_json(value.*(member.field));
            return true;
        });
        return out;
    } else if constexpr (records::is_optional_v<V>) {
        return value ? declared_json(*value) : nlohmann::ordered_json(nullptr);
    } else if constexpr (records::is_list_v<V>) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const auto& item : value) array.push_back(declared_json(item));
        return array;
    } else {
        return nlohmann::ordered_json(records::json_value(value));
    }
}

}  // namespace quorvane::discovery
