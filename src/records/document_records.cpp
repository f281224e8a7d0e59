#include "records/document_records.hpp"

#include "records/json_reader.hpp"
#include "records/json_writer.hpp"

namespace quorvane::records {

std::string default_currency_code() { return "EUR"; }

std::expected<Invoice, RequestRefusal> invoice_from_json(std::string_view body) {
    return read_json_text<Invoice>(body);
}

std::expected<PreviewBody, RequestRefusal> preview_body_from_json(std::string_view body) {
    return read_json_text<PreviewBody>(body);
}

std::expected<InvoiceLine, ReadError> invoice_line_from_json(JsonCursor& cursor) {
    return read_record<InvoiceLine>(cursor);
}

nlohmann::json invoice_to_json(const Invoice& invoice) {
    nlohmann::json out = nlohmann::json::object();
    json_field_string(out, "company_id", invoice.company_id);
    json_field_string(out, "id", invoice.id);
    json_field_doc_kind(out, "kind", invoice.kind);
    json_field_opt_string(out, "number", invoice.number);
    json_field_opt_string(out, "source_id", invoice.source_id);
    json_field_string(out, "relation_id", invoice.relation_id);
    json_field_date(out, "issue_date", invoice.issue_date);
    json_field_opt_date(out, "due_date", invoice.due_date);
    json_field_string(out, "currency", invoice.currency);
    json_field_opt_string(out, "reference", invoice.reference);
    json_field_opt_string(out, "notes", invoice.notes);
    json_field_invoice_status(out, "status", invoice.status);
    json_field_bool(out, "prices_include_vat", invoice.prices_include_vat);
    json_field_lines(out, "lines", invoice.lines);
    return out;
}

nlohmann::json line_to_json(const InvoiceLine& line) {
    nlohmann::json out = nlohmann::json::object();
    json_field_i64(out, "line_nr", line.line_nr);
    json_field_line_type(out, "line_type", line.line_type);
    json_field_string(out, "description", line.description);
    json_field_string(out, "quantity", line.quantity);
    json_field_opt_string(out, "unit", line.unit);
    json_field_string(out, "unit_price", line.unit_price);
    json_field_vat_treatment(out, "vat", line.vat);
    json_field_opt_string(out, "discount_pct", line.discount_pct);
    json_field_opt_string(out, "catalog_item_id", line.catalog_item_id);
    return out;
}

nlohmann::json totals_to_json(const Totals& totals) {
    nlohmann::json out = nlohmann::json::object();
    json_field_decimal(out, "net", totals.net);
    json_field_decimal(out, "vat", totals.vat);
    json_field_decimal(out, "gross", totals.gross);
    json_field_vat_rows(out, "by_treatment", totals.by_treatment);
    return out;
}

nlohmann::json vat_row_to_json(const TreatmentTotal& row) {
    nlohmann::json out = nlohmann::json::object();
    json_field_vat_treatment(out, "treatment", row.treatment);
    json_field_decimal(out, "net", row.net);
    json_field_decimal(out, "vat", row.vat);
    return out;
}

void json_field_lines(nlohmann::json& object, std::string_view name, const std::vector<InvoiceLine>& lines) {
    json_field_list(object, name, lines, line_to_json);
}

void json_field_vat_rows(nlohmann::json& object, std::string_view name, const std::vector<TreatmentTotal>& rows) {
    json_field_list(object, name, rows, vat_row_to_json);
}

}  // namespace quorvane::records
