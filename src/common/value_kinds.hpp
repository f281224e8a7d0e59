#pragma once
// Whether a type is a list (std::vector) or an optional value: the kinds of value
// that the record machinery and the heap counts (heap_bytes.hpp) tell apart.
#include <optional>
#include <vector>

namespace quorvane {

template <typename T>
inline constexpr bool is_list_v = false;
template <typename X>
inline constexpr bool is_list_v<std::vector<X>> = true;

template <typename T>
inline constexpr bool is_optional_v = false;
template <typename X>
inline constexpr bool is_optional_v<std::optional<X>> = true;

}  // namespace quorvane
