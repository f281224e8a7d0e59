#pragma once
// Payments on invoices (table `payments`): inserting one with a new id, and the
// total paid on an invoice, computed afresh on every call.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/decimal.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"
#include "storage/pool.hpp"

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
boost::asio::awaitable<storage::Result<std::string>> insert_payment(storage::Pool& pool, std::string company_id, std::string invoice_id,
                                                           std::string amount, std::string paid_on, std::string method,
                                                           std::optional<std::string> reference);

// The exact sum of the invoice's payment amounts; no payments give 0. An amount
// that does not read as a decimal counts as 0 and is logged with its payment id.
// A total beyond the decimal range is a decode error.
storage::Result<Decimal> sum_payments(storage::Connection& conn, std::string_view company_id, std::string_view invoice_id);
boost::asio::awaitable<storage::Result<Decimal>> sum_payments(storage::Pool& pool, std::string company_id, std::string invoice_id);

// An amount text as sum_payments reads it: white space trimmed at both ends, then a
// plain or scientific decimal. None when it does not read.
std::optional<Decimal> read_payment_amount(std::string_view text);

}  // namespace quorvane::invoicing
