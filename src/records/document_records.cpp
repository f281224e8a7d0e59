#include "records/document_records.hpp"

#include "records/json_reader.hpp"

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

}  // namespace quorvane::records
