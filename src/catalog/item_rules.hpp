#pragma once
// The rules of one catalogue item: its validation, its id form and the reading
// of its stored kind and VAT texts.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "records/error_catalogue.hpp"
#include "records/relation_records.hpp"

namespace quorvane::catalog {

inline constexpr std::string_view description_required = records::error_keys::catalog_description_required;
inline constexpr std::string_view invalid_price = records::error_keys::catalog_invalid_price;

// The description must hold more than white space, and the unit price, white
// space around it ignored, must read as a decimal of at least zero and below the
// amount limit of 10^15 (plain, or scientific when it holds an "e"); "-0.00"
// passes, "1e15" does not. Every way an item is written (the API, the CSV
// import, the integration push) comes through here. The description is tested
// first. Nothing of the item is changed. The error is the message key.
std::expected<void, std::string_view> validate_catalog_item(const records::CatalogItem& item);

// True when the item brings an id of its own: one that is not blank.
bool has_own_id(std::string_view id);

// "ART-" and the counter value with at least five digits: ART-00001, ART-100000.
std::string catalog_id(std::int64_t counter_value);

// Stored texts read back: "product" is a product and every other text a service;
// the four other treatment names give their treatment and every other text
// standard.
records::ItemKind stored_item_kind(std::string_view text);
records::VatTreatment stored_vat(std::string_view text);

}  // namespace quorvane::catalog
