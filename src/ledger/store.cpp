#include "ledger/store.hpp"

#include "common/try.hpp"
#include "ledger/service.hpp"
#include "storage/row_reader.hpp"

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

storage::Result<std::optional<invoicing::LedgerBooking>> invoice_booking_in(storage::Connection& conn,
                                                                            std::string_view company_id,
                                                                            std::string_view invoice_id) {
    QV_TRY(const auto row, conn.fetch_optional("SELECT booking_ref, document_number FROM ledger_bookings "
                                               "WHERE company_id = ?1 AND invoice_id = ?2",
                                               {company_id, invoice_id}));
    if (!row) return std::optional<invoicing::LedgerBooking>{};
    storage::RowReader read(*row, "ledger_bookings");
    invoicing::LedgerBooking booking{read.text("booking_ref"), read.text("document_number")};
    QV_CHECK(read.status());
    return std::optional<invoicing::LedgerBooking>{std::move(booking)};
}

}  // namespace quorvane::ledger
