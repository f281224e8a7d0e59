#pragma once
// The rules of one relation (customer): its validation, its id form and the
// reading of a stored language code.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "records/error_catalogue.hpp"
#include "records/relation_records.hpp"

namespace quorvane::relations {

inline constexpr std::string_view name_required = records::error_keys::relation_name_required;
inline constexpr std::string_view in_use = records::error_keys::relation_in_use;

// The name must hold more than white space; no other field has a rule. The
// error is the message key.
std::expected<void, std::string_view> validate_relation(const records::Relation& relation);

// True when the relation brings an id of its own: one that is not blank.
bool has_own_id(std::string_view id);

// The counter value with at least six digits: 000001, 1000000.
std::string relation_id(std::int64_t counter_value);

// A stored language code: trimmed and with A-Z in lower case, "en", "de" and
// "fr" give their language and every other text Dutch.
records::DocLang parse_doc_lang(std::string_view text);

}  // namespace quorvane::relations
