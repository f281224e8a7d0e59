/*
 * Holds the name check, the id format and the lenient reading of language codes for relations.
 */
#include "relations/rules.hpp"

#include <fmt/format.h>

#include "common/ascii_case.hpp"
#include "common/white_space.hpp"
#include "records/enumeration.hpp"

namespace quorvane::relations {

std::expected<void, std::string_view> validate_relation(const records::Relation& relation) {
    if (is_blank(relation.name)) return std::unexpected(name_required);
    return {};
}

bool has_own_id(std::string_view id) { return !is_blank(id); }

// Pads with zeros and never shortens: 42 gives "000042".
std::string relation_id(std::int64_t counter_value) { return fmt::format("{:06}", counter_value); }

records::DocLang parse_doc_lang(std::string_view text) {
    // Trimmed and lowered first, so " EN " is looked up as "en".
    const std::string code = ascii_lower(trim_white_space(text));
    return records::enum_from_text<records::DocLang>(code).value_or(records::DocLang::nl);
}

}  // namespace quorvane::relations
