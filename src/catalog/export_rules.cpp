/*
 * Turns catalogue items into CSV lines, with enumerations written as their record texts and a full
 * budget reported by `text_`.
 */
#include "catalog/export_rules.hpp"

#include <string_view>

#include "records/enumeration.hpp"

namespace quorvane::catalog {

CatalogCsv::CatalogCsv(std::size_t expected, TextBudget* budget)
    : text_({"kind", "description", "unit", "unit_price", "vat", "price_includes_vat"}, budget) {
    text_.expect(expected);
}

bool CatalogCsv::add(const records::CatalogItem& item) {
    // The cells must keep the order of the header names given in the constructor.
    return text_.add({records::enum_text(item.kind), item.description,
               item.unit ? std::string_view(*item.unit) : std::string_view{}, item.unit_price,
               records::enum_text(item.vat), item.price_includes_vat ? "true" : "false"});
}

}  // namespace quorvane::catalog
