/*
 * Books an imported bank line as a payment on an invoice, or sets it aside. Confirming first reads
 * and checks the line and loads the invoice, then claims the line and settles the payment in one
 * transaction, and announces a paid invoice after that. Ignoring does its check and its change
 * inside a single transaction.
 */
#include "bank/service.hpp"
#include "bank/store.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "invoicing/service.hpp"
#include "records/error_catalogue.hpp"
#include "storage/operations.hpp"

namespace quorvane::bank {
namespace {

namespace asio = boost::asio;
using storage::Connection;

constexpr std::string_view default_reference = "bankimport";

http::ApiError already_booked() { return http::validation_error(records::error_keys::bankimport_already_booked); }

// The line's structured reference as written, unless it is blank.
std::string payment_reference(const BankEntry& entry) {
    if (entry.structured_ref && !is_blank(*entry.structured_ref)) return *entry.structured_ref;
    return std::string(default_reference);
}

// The line's amount, which must be a credit: a debit is no payment at all, and
// is told apart from a payment the invoice refuses.
http::ApiResult<Decimal> credit_amount(const BankEntry& entry) {
    // Text that is no number counts as zero and is refused like a debit: "-12.50", "0.00" and
    // "abc" give the same error.
    const Decimal amount = Decimal::parse(entry.amount).value_or(Decimal::zero());
    if (amount <= Decimal::zero())
        return std::unexpected(http::validation_error(records::error_keys::bankimport_not_credit));
    return amount;
}

// The claim comes first: of two confirmations of one line only the one that
// changed its status books a payment; any failure after it rolls both back.
http::ApiResult<invoicing::SettledPayment> book_line(Connection& conn, const std::string& company_id,
                                                     const BankEntry& entry, const records::Invoice& invoice,
                                                     const invoicing::PaymentToRecord& payment) {
    QV_TRY(const bool claimed, claim_bank_entry(conn, company_id, entry.id, invoice.id));
    // The status can have changed since confirm_bank_entry read the line outside this transaction.
    if (!claimed) return std::unexpected(already_booked());
    return invoicing::settle_payment(conn, company_id, invoice, payment);
}

http::ApiResult<void> set_aside(Connection& conn, const std::string& company_id, const std::string& entry_id) {
    QV_TRY(const auto entry, select_bank_entry(conn, company_id, entry_id));
    if (!entry) return {};
    if (entry->status == status_booked) return std::unexpected(already_booked());
    // A line that is already ignored passes the check above and is marked again.
    QV_CHECK(set_bank_entry_status(conn, company_id, entry_id, status_ignored, std::nullopt));
    return {};
}

}  // namespace

// The ids are taken by value so that the coroutine keeps its own copies while suspended; state is
// a reference and must outlive the call.
asio::awaitable<http::ApiResult<BookedEntry>> confirm_bank_entry(const http::AppState& state, std::string company_id,
                                                                 std::string entry_id, std::string invoice_id) {
    QV_CO_TRY(const auto found, co_await state.pool->read(
                                    [&](Connection& conn) { return select_bank_entry(conn, company_id, entry_id); }));
    if (!found) co_return std::unexpected(http::not_found("BankEntry", entry_id));
    const BankEntry& entry = *found;
    // This check only saves work; the claim inside the transaction decides. An ignored line is not
    // refused here.
    if (entry.status == status_booked) co_return std::unexpected(already_booked());
    // Checked before the invoice is loaded, so a debit gets its own error even with a wrong
    // invoice id.
    QV_CO_TRY(const Decimal amount, credit_amount(entry));
    QV_CO_TRY(const auto invoice,
              co_await storage::read(*state.pool, invoicing::load_finalized_invoice, company_id, invoice_id));

    // The payment carries the line's booking date, not the day of the confirmation.
    QV_CO_TRY(const auto payment, invoicing::made_payment(invoicing::PaymentToRecord::of_amount(
                                      amount, entry.booked_on, "bank", payment_reference(entry))));
    QV_CO_TRY(const auto settled, co_await state.pool->transaction([&](Connection& conn) {
        return book_line(conn, company_id, entry, invoice, payment);
    }));
    // This comes after the transaction has succeeded, so no announcement goes out for a payment
    // that was rolled back.
    if (settled.became_paid) co_await invoicing::announce_paid(state, company_id, invoice.id);
    // Status and sums come from settled, since invoice was loaded before the payment.
    co_return BookedEntry{invoice.id, settled.status, settled.summary.open, settled.summary.paid};
}

asio::awaitable<http::ApiResult<void>> ignore_bank_entry(const http::AppState& state, std::string company_id,
                                                         std::string entry_id) {
    co_return co_await state.pool->transaction(
        [&](Connection& conn) { return set_aside(conn, company_id, entry_id); });
}

}  // namespace quorvane::bank
