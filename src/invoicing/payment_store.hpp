#pragma once
// Payments on invoices (table `payments`): inserting one with a new id, listing
// an invoice's payments, and the totals paid, computed afresh on every call
// (paid_amount and paid_by_invoice of invoicing/document_reads.hpp are defined here).
//
//   QV_TRY(auto id, insert_payment(conn, NewPayment{company, invoice, "12.50", "2025-03-01", "bank", std::nullopt}));
//   QV_TRY(Decimal paid, paid_amount(conn, company, invoice));
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/decimal.hpp"
#include "common/text_map.hpp"
#include "invoicing/document_reads.hpp"
#include "records/record_members.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::invoicing {

struct NewPayment {
    std::string_view company_id;
    std::string_view invoice_id;
    std::string_view amount;  // exact decimal text, stored as written
    std::string_view paid_on;
    std::string_view method;
    std::optional<std::string> reference;  // none is stored as NULL
};

// Inserts the payment under a new 32-digit random id and returns that id. An
// invoice that does not exist in the company is refused by the schema's trigger.
storage::Result<std::string> insert_payment(storage::Connection& conn, const NewPayment& payment);

// One payment as stored; the amount is the stored text, unread.
struct PaymentEntry {
    std::string id;
    std::string amount;
    std::string paid_on;
    std::string method;
    std::optional<std::string> reference;
};

}  // namespace quorvane::invoicing

// The document view writes each payment with these members.
template <>
struct quorvane::records::Record<quorvane::invoicing::PaymentEntry> {
    using T = quorvane::invoicing::PaymentEntry;
    static constexpr std::string_view name = "PaymentEntry";
    static constexpr auto members = std::tuple{
        required("id", &T::id),         required("amount", &T::amount),       required("paid_on", &T::paid_on),
        required("method", &T::method), optional("reference", &T::reference),
    };
};

namespace quorvane::invoicing {

// The invoice's payments by `paid_on`, then `created_at`.
storage::Result<std::vector<PaymentEntry>> select_payments(storage::Connection& conn, std::string_view company_id,
                                                           std::string_view invoice_id);

// paid_amount of each invoice of the company whose id `invoice_ids` gives: an SQL
// query of one column (`params` bind its parameters, ?1 the company), by id.
storage::Result<TextMap<Decimal>> sum_payments_of_invoices(storage::Connection& conn, std::string_view invoice_ids,
                                                           const storage::Params& params);

// The same with every invoice `invoice_ids` gives among them, zero for one without
// payments. The ids must not repeat.
storage::Result<TextMap<Decimal>> sum_payments_of_each_invoice(storage::Connection& conn, std::string_view invoice_ids,
                                                               const storage::Params& params);

// An amount text as paid_amount reads it: white space trimmed at both ends, then a
// plain or scientific decimal. None when it does not read.
std::optional<Decimal> read_payment_amount(std::string_view text);

}  // namespace quorvane::invoicing
