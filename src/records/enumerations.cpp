/*
 * Gives the enumerations that are read from text a plain, non-template reader each, by naming the
 * type for enum_from_str. A mismatch comes back as a message, not as an exception.
 */
#include "records/enumerations.hpp"

namespace quorvane::records {

std::expected<DocKind, std::string> doc_kind_from_str(std::string_view text) { return enum_from_str<DocKind>(text); }
std::expected<InvoiceStatus, std::string> invoice_status_from_str(std::string_view text) {
    return enum_from_str<InvoiceStatus>(text);
}
std::expected<VatTreatment, std::string> vat_treatment_from_str(std::string_view text) {
    return enum_from_str<VatTreatment>(text);
}
// Matching is exact: "Item" gives "unknown variant `Item`, expected `item` or `text`".
std::expected<LineType, std::string> line_type_from_str(std::string_view text) { return enum_from_str<LineType>(text); }
std::expected<Frequency, std::string> frequency_from_str(std::string_view text) {
    return enum_from_str<Frequency>(text);
}
std::expected<CostMode, std::string> cost_mode_from_str(std::string_view text) { return enum_from_str<CostMode>(text); }
std::expected<ItemKind, std::string> item_kind_from_str(std::string_view text) { return enum_from_str<ItemKind>(text); }
std::expected<DocLang, std::string> doc_lang_from_str(std::string_view text) { return enum_from_str<DocLang>(text); }

}  // namespace quorvane::records
