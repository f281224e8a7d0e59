#include "ledger/store.hpp"

#include "common/try.hpp"

namespace quorvane::ledger {

storage::Result<void> upsert_ledger_booking(storage::Connection& conn, std::string_view company_id,
                                            std::string_view invoice_id, std::string_view booking_ref,
                                            std::string_view document_number) {
    QV_CHECK(conn.execute(
        "INSERT INTO ledger_bookings (company_id, invoice_id, booking_ref, document_number, booked_at) "
        "VALUES (?1, ?2, ?3, ?4, datetime('now')) "
        "ON CONFLICT(company_id, invoice_id) DO UPDATE SET booking_ref = excluded.booking_ref, "
        "document_number = excluded.document_number, booked_at = datetime('now')",
        {company_id, invoice_id, booking_ref, document_number}));
    return {};
}

}  // namespace quorvane::ledger
