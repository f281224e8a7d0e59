/*
 * Checks an item before it is stored, and turns counter numbers and stored texts into ids and
 * enumeration values, with a fallback for texts it does not know.
 */
#include "catalog/item_rules.hpp"

#include <fmt/format.h>

#include "common/decimal.hpp"
#include "common/white_space.hpp"
#include "records/enumeration.hpp"

namespace quorvane::catalog {

std::expected<void, std::string_view> validate_catalog_item(const records::CatalogItem& item) {
    if (is_blank(item.description)) return std::unexpected(description_required);
    const auto price = Decimal::parse(trim_white_space(item.unit_price));
    // A failed parse must be tested first, since the later tests dereference `price`.
    if (!price || price->is_negative() || !below_amount_limit(*price)) return std::unexpected(invalid_price);
    return {};
}

bool has_own_id(std::string_view id) { return !is_blank(id); }

std::string catalog_id(std::int64_t counter_value) { return fmt::format("ART-{:05}", counter_value); }

records::ItemKind stored_item_kind(std::string_view text) {
    // Unknown texts become a service here, while an unlisted kind in a CSV import becomes a
    // product.
    return text == "product" ? records::ItemKind::product : records::ItemKind::service;
}

records::VatTreatment stored_vat(std::string_view text) {
    return records::enum_from_text<records::VatTreatment>(text).value_or(records::VatTreatment::standard);
}

}  // namespace quorvane::catalog
