/*
 * Words the messages for a text that matches no variant. Both public functions share one list of
 * accepted texts; only the first repeats the given text.
 */
#include "records/enumeration.hpp"

#include <fmt/format.h>

namespace quorvane::records {
namespace {

std::string expected_texts(std::span<const std::string_view> texts) {
    if (texts.size() == 1) return fmt::format("`{}`", texts[0]);
    if (texts.size() == 2) return fmt::format("`{}` or `{}`", texts[0], texts[1]);
    // Reached for three or more texts, and also for an empty span, which gives just "one of ".
    std::string out = "one of ";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("`{}`", texts[i]);
    }
    return out;
}

}  // namespace

std::string unknown_variant_message(std::string_view given, std::span<const std::string_view> texts) {
    return fmt::format("unknown variant `{}`, expected {}", given, expected_texts(texts));
}

std::string unknown_variant_log_message(std::span<const std::string_view> texts) {
    return fmt::format("unknown variant, expected {}", expected_texts(texts));
}

}  // namespace quorvane::records
