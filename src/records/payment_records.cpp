/*
 * Turns the JSON text of a request body into its typed record by handing it to read_json_text,
 * which is told only the record type; member names, required members and defaults come from that
 * type's Record table. The caller gets the filled record or a RequestRefusal.
 */
#include "records/payment_records.hpp"

#include "records/json_reader.hpp"

namespace quorvane::records {

std::expected<PaymentBody, RequestRefusal> payment_body_from_json(std::string_view body) {
    return read_json_text<PaymentBody>(body);
}

std::expected<ConfirmBody, RequestRefusal> confirm_body_from_json(std::string_view body) {
    return read_json_text<ConfirmBody>(body);
}

std::expected<CompanyBody, RequestRefusal> company_body_from_json(std::string_view body) {
    return read_json_text<CompanyBody>(body);
}

std::expected<bankimport::ImportBody, RequestRefusal> bankimport_import_body_from_json(std::string_view body) {
    return read_json_text<bankimport::ImportBody>(body);
}

std::expected<BulkEmailBody, RequestRefusal> bulk_email_body_from_json(std::string_view body) {
    return read_json_text<BulkEmailBody>(body);
}

std::expected<SaveBody, RequestRefusal> save_body_from_json(std::string_view body) {
    return read_json_text<SaveBody>(body);
}

}  // namespace quorvane::records
