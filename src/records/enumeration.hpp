#pragma once
// Declaring a closed enumeration with one fixed JSON text per variant.
//
//   enum class ItemKind { product, service };
//   template <> struct Enumeration<ItemKind> {
//       static constexpr std::array<std::string_view, 2> texts{"product", "service"};
//   };
//
// A variant's code is its position in the declaration; `texts` lists the texts
// in code order, so the enumerators must be declared in the same order.
#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace quorvane::records {

template <typename E>
struct Enumeration;

template <typename E>
concept EnumerationType = std::is_enum_v<E> && requires {
    { std::span<const std::string_view>(Enumeration<E>::texts) };
};

template <EnumerationType E>
constexpr std::string_view enum_text(E value) {
    return Enumeration<E>::texts[static_cast<std::size_t>(std::to_underlying(value))];
}

// The variant whose text equals `text` exactly (byte for byte).
template <EnumerationType E>
constexpr std::optional<E> enum_from_text(std::string_view text) {
    const auto& texts = Enumeration<E>::texts;
    for (std::size_t code = 0; code < texts.size(); ++code)
        if (texts[code] == text) return static_cast<E>(code);
    return std::nullopt;
}

// "unknown variant `{given}`, expected `a` or `b`" / "..., expected one of `a`, `b`, `c`".
std::string unknown_variant_message(std::string_view given, std::span<const std::string_view> texts);
// The same without the given text, for logs.
std::string unknown_variant_log_message(std::span<const std::string_view> texts);

// Reads a variant from its text; the unknown-variant message otherwise.
template <EnumerationType E>
std::expected<E, std::string> enum_from_str(std::string_view text) {
    if (auto value = enum_from_text<E>(text)) return *value;
    return std::unexpected(unknown_variant_message(text, Enumeration<E>::texts));
}

}  // namespace quorvane::records
