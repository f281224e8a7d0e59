/*
 * Books a page of provider payments on the invoices they name and tallies what became of them.
 * page filters the list and passes each usable payment to book, which finds the invoice, compares
 * the currency and records the payment. Both write to one RunTally that lasts across pages. An
 * error that is not the payment's own leaves through book and page and ends the run.
 */
#include "connectors/sync_payments.hpp"

#include "common/try.hpp"
#include "connectors/value_rules.hpp"
#include "integration/service.hpp"
#include "invoicing/document_reads.hpp"
#include "storage/operations.hpp"

namespace quorvane::connectors {
namespace {

namespace asio = boost::asio;

}  // namespace

asio::awaitable<http::ApiResult<void>> PaymentImport::book(const ProviderPayment& payment, bool& booked_before) {
    const http::AppState& state = *integration_.state;
    const std::string& company = integration_.company_id;
    if (!payment.invoice_number) {
        tally_.skipped();
        co_return http::ApiResult<void>{};
    }
    QV_CO_TRY(const auto invoice_id,
              co_await storage::read(*state.pool, invoicing::invoice_id_by_number, company, *payment.invoice_number));
    if (!invoice_id) {
        tally_.skipped();
        co_return http::ApiResult<void>{};
    }
    // Tested after the invoice lookup, so an unreadable amount is named in the note when its
    // invoice exists; otherwise the payment is a plain skip.
    if (payment.refusal) {
        tally_.refused(payment.id, *payment.refusal);
        co_return http::ApiResult<void>{};
    }
    QV_CO_TRY(const auto invoice, co_await storage::read(*state.pool, invoicing::get_invoice, company, *invoice_id));
    if (invoice && !payment.currency.empty() && upper_ascii(invoice->currency) != payment.currency) {
        tally_.refused(payment.id,
                       "valuta " + payment.currency + " wijkt af van de factuur (" + invoice->currency + ")");
        co_return http::ApiResult<void>{};
    }
    // The payment id is the key under which a payment is booked once; a repeat comes back as false
    // rather than as an error.
    auto booked = co_await integration::record_external_payment_once(
        state, company, entity_type_, payment.id, *invoice_id, payment.amount, payment.paid_on, method_, payment.id);
    if (!booked) {
        if (!is_record_refusal(booked.error())) co_return std::unexpected(std::move(booked.error()));
        tally_.refused(payment.id, failure_note(booked.error()));
    } else if (*booked) {
        tally_.processed();
    } else {
        booked_before = true;
    }
    co_return http::ApiResult<void>{};
}

// A payment booked before does not cut the page short: the rest is still tried, and the flag, once
// true, stays true.
asio::awaitable<http::ApiResult<bool>> PaymentImport::page(const std::vector<ProviderPayment>& payments) {
    bool booked_before = false;
    for (const auto& payment : payments) {
        if (!payment.paid) continue;
        if (payment.id.empty()) {
            tally_.skipped();
            continue;
        }
        QV_CO_CHECK(co_await book(payment, booked_before));
    }
    co_return booked_before;
}

}  // namespace quorvane::connectors
