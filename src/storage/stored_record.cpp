/*
 * Builds the comma-separated pieces of SQL text that the record templates put into their
 * statements; a count of 0 gives an empty text.
 */
#include "storage/stored_record.hpp"

namespace quorvane::storage::detail {

std::string joined_columns(const std::string_view* names, std::size_t count, std::string_view alias) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += ", ";
        // Names id and name with alias "r" give "r.id, r.name".
        if (!alias.empty()) out.append(alias).push_back('.');
        out += names[i];
    }
    return out;
}

std::string numbered_placeholders(std::size_t first, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += ", ";
        out += "?" + std::to_string(first + i);
    }
    return out;
}

}  // namespace quorvane::storage::detail
