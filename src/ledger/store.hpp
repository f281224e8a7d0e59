#pragma once
// The bookings of invoices in Palomesh (table ledger_bookings): at most one row
// per invoice of a company, holding the latest booking's reply. Only the ledger
// service calls this; the invoice view reads a booking through it.
#include <optional>
#include <string_view>

#include "invoicing/service.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::ledger {

// Inserts the invoice's booking, or replaces `booking_ref`, `document_number` and
// `booked_at` of the one it has. The invoice must exist in the company (a
// trigger refuses the row otherwise).
storage::Result<void> upsert_ledger_booking(storage::Connection& conn, std::string_view company_id,
                                            std::string_view invoice_id, std::string_view booking_ref,
                                            std::string_view document_number);

}  // namespace quorvane::ledger
