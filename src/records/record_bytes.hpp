#pragma once
// The memory a record holds on the heap (common/heap_bytes.hpp), derived from its
// members: what the texts, lists and nested records read from a request body
// take beside the record itself.
//
//   auto body = records::read_json_body<Invoice>(content_type, bytes);
//   const std::size_t held = sizeof(Invoice) + records::heap_bytes(*body);
#include <cstddef>

#include <nlohmann/json.hpp>

#include "common/heap_bytes.hpp"
#include "records/record_members.hpp"

namespace quorvane::records {

// A JSON value's texts and its arrays' and objects' room.
std::size_t heap_bytes(const nlohmann::json& value);

template <RecordType T>
std::size_t heap_bytes(const T& record) {
    std::size_t bytes = 0;
    all_members<T>([&](const auto& member, std::size_t) {
        const auto& value = record.*(member.field);
        using Value = std::remove_cvref_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, nlohmann::json>) {
            bytes += records::heap_bytes(value);
        } else {
            using quorvane::heap_bytes;  // texts and lists; a nested record's is this one
            bytes += heap_bytes(value);
        }
        return true;
    });
    return bytes;
}

}  // namespace quorvane::records
