#pragma once
// The memory a value holds on the heap beyond its own size: a text's room past what
// it keeps in place, a list's room and what its elements hold, an optional's value.
// A value of no heap memory of its own (a number, an enumeration, a Decimal, a
// Date) holds none. A struct of texts and lists is given a `heap_bytes` of its own
// in its namespace, found by argument-dependent lookup (records/record_bytes.hpp
// derives one for every record from its members).
//
//   std::size_t heap_bytes(const BankLine& line) { return heap_bytes(line.description) + ...; }
//   auto held = heap_bytes(statement.lines);   // the list's room and every line's texts
//
// It counts what the values asked for, not the allocator's own bookkeeping.
#include <cstddef>
#include <string>
#include <type_traits>

#include "common/value_kinds.hpp"

namespace quorvane {

template <typename T>
std::size_t heap_bytes(const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        // A text of up to 15 bytes is kept in place.
        return value.capacity() > std::string().capacity() ? value.capacity() + 1 : 0;
    } else if constexpr (is_optional_v<T>) {
        return value ? heap_bytes(*value) : 0;
    } else if constexpr (is_list_v<T>) {
        std::size_t bytes = value.capacity() * sizeof(typename T::value_type);
        for (const auto& element : value) bytes += heap_bytes(element);
        return bytes;
    } else {
        static_assert(std::is_trivially_copyable_v<T>, "give this type a heap_bytes of its own");
        return 0;
    }
}

}  // namespace quorvane
