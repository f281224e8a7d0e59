/*
 * Turns JSON text into typed records by naming the record type for the shared readers. The
 * functions that take a whole body go through read_json_text and report failure as a
 * RequestRefusal. The customer and line readers take a JsonCursor instead, so they can read a
 * value in the middle of a larger text, and they hand a plain ReadError back to the code that
 * drives the cursor. The two defaults are texts, not numbers.
 */
#include "records/integration_records.hpp"

#include "records/json_reader.hpp"

namespace quorvane::records {

std::string default_quantity() { return "1"; }

std::string default_price() { return "0"; }

std::expected<SaleBody, RequestRefusal> sale_body_from_json(std::string_view body) {
    return read_json_text<SaleBody>(body);
}

std::expected<InvoiceOrderBody, RequestRefusal> invoice_order_body_from_json(std::string_view body) {
    return read_json_text<InvoiceOrderBody>(body);
}

std::expected<CustomerRef, ReadError> customer_ref_from_json(JsonCursor& cursor) {
    return read_record<CustomerRef>(cursor);
}

std::expected<LineBody, ReadError> line_body_from_json(JsonCursor& cursor) { return read_record<LineBody>(cursor); }

std::expected<RelationBody, RequestRefusal> relation_body_from_json(std::string_view body) {
    return read_json_text<RelationBody>(body);
}

std::expected<CatalogBody, RequestRefusal> catalog_body_from_json(std::string_view body) {
    return read_json_text<CatalogBody>(body);
}

std::expected<PosTxBody, RequestRefusal> pos_tx_body_from_json(std::string_view body) {
    return read_json_text<PosTxBody>(body);
}

std::expected<PosCloseBody, RequestRefusal> pos_close_body_from_json(std::string_view body) {
    return read_json_text<PosCloseBody>(body);
}

}  // namespace quorvane::records
