#include "records/enumerations.hpp"

namespace quorvane::records {
namespace {

template <EnumerationType E>
nlohmann::json text_json(E value) {
    return nlohmann::json(std::string(enum_text(value)));
}

}  // namespace

std::expected<DocKind, std::string> doc_kind_from_str(std::string_view text) { return enum_from_str<DocKind>(text); }
std::expected<InvoiceStatus, std::string> invoice_status_from_str(std::string_view text) {
    return enum_from_str<InvoiceStatus>(text);
}
std::expected<VatTreatment, std::string> vat_treatment_from_str(std::string_view text) {
    return enum_from_str<VatTreatment>(text);
}
std::expected<LineType, std::string> line_type_from_str(std::string_view text) { return enum_from_str<LineType>(text); }
std::expected<Frequency, std::string> frequency_from_str(std::string_view text) {
    return enum_from_str<Frequency>(text);
}
std::expected<CostMode, std::string> cost_mode_from_str(std::string_view text) { return enum_from_str<CostMode>(text); }
std::expected<ItemKind, std::string> item_kind_from_str(std::string_view text) { return enum_from_str<ItemKind>(text); }
std::expected<DocLang, std::string> doc_lang_from_str(std::string_view text) { return enum_from_str<DocLang>(text); }

nlohmann::json doc_kind_to_json(DocKind value) { return text_json(value); }
nlohmann::json invoice_status_to_json(InvoiceStatus value) { return text_json(value); }
nlohmann::json vat_treatment_to_json(VatTreatment value) { return text_json(value); }
nlohmann::json line_type_to_json(LineType value) { return text_json(value); }
nlohmann::json frequency_to_json(Frequency value) { return text_json(value); }
nlohmann::json cost_mode_to_json(CostMode value) { return text_json(value); }
nlohmann::json item_kind_to_json(ItemKind value) { return text_json(value); }
nlohmann::json doc_lang_to_json(DocLang value) { return text_json(value); }
nlohmann::json category_to_json(Category value) { return text_json(value); }
nlohmann::json connector_status_to_json(Status value) { return text_json(value); }
nlohmann::json field_kind_to_json(FieldKind value) { return text_json(value); }

}  // namespace quorvane::records
