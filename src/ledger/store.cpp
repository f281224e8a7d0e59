/*
 * Writes and reads the booking row of an invoice, keyed by company and invoice. The Stored
 * specialization names the table and the columns that make up a LedgerBooking, and the read builds
 * its SELECT from it, while the upsert spells out its own column list. A column added to the
 * record therefore has to be added in both places.
 */
#include "ledger/store.hpp"

#include "common/try.hpp"
#include "ledger/service.hpp"
#include "storage/stored_record.hpp"

// What a booking's row shows of it, after its keys (company_id, invoice_id).
template <>
struct quorvane::storage::Stored<quorvane::invoicing::LedgerBooking> {
    using T = invoicing::LedgerBooking;
    static constexpr std::string_view table = "ledger_bookings";
    // None of the columns below is a key; the reader passes both ids in itself.
    static constexpr std::size_t keys = 0;
    static constexpr auto columns =
        std::tuple{column("booking_ref", &T::booking_ref), column("document_number", &T::document_number)};
};

namespace quorvane::ledger {

storage::Result<void> upsert_ledger_booking(storage::Connection& conn, std::string_view company_id,
                                            std::string_view invoice_id, std::string_view booking_ref,
                                            std::string_view document_number) {
    // "excluded" is the row that could not be inserted, so the new reply wins over the stored one.
    // booked_at is set on both paths and thus tells when the latest reply was stored, in UTC.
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
    // Built once, on the first call. The ids are bound as parameters and never become part of the
    // text.
    static const std::string sql = "SELECT " + storage::column_list<invoicing::LedgerBooking>() +
                                   " FROM ledger_bookings WHERE company_id = ?1 AND invoice_id = ?2";
    return storage::read_row<invoicing::LedgerBooking>(conn, sql, {company_id, invoice_id});
}

}  // namespace quorvane::ledger
