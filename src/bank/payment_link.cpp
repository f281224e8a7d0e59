/*
 * Asks the company's payment provider for a link to pay what is still open on one invoice. The
 * steps run in a fixed order: load the invoice, check its kind, work out the open amount, find the
 * provider and its key, then make the request. Each step ends the coroutine with its own error, so
 * the order decides which error the caller sees when several apply, and the provider is called
 * only after the checks before it have passed.
 */
#include "bank/open_invoice_rules.hpp"
#include "bank/providers.hpp"
#include "bank/service.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "invoicing/document_reads.hpp"
#include "invoicing/service.hpp"
#include "outgoing/credential.hpp"
#include "records/error_catalogue.hpp"
#include "storage/operations.hpp"
#include "storage/setting_reader.hpp"

namespace quorvane::bank {
namespace {

namespace asio = boost::asio;

http::ApiError not_finalized() { return http::validation_error(records::error_keys::payment_not_finalized); }

namespace keys = records::setting_keys;

// The key of the provider named exactly as stored, revealed; "" for any other name.
// A stored key that cannot be opened leaves the provider not configured.
asio::awaitable<http::ApiResult<std::string>> provider_key(const http::AppState& state, const std::string& company_id,
                                                           const std::string& provider) {
    // Stays null for a name that matches neither provider. The comparison is exact, so "Mollie"
    // with a capital does not match.
    const records::setting_keys::Text* key_setting = nullptr;
    if (provider == "mollie") key_setting = &keys::mollie_api_key;
    if (provider == "stripe") key_setting = &keys::stripe_api_key;
    // An unknown name is no error here: the empty key goes on to payment_provider_by_name, and the
    // caller refuses when that gives no provider.
    if (!key_setting) co_return std::string();
    QV_CO_TRY(const auto stored, co_await storage::read_setting(*state.pool, company_id, *key_setting));
    auto key = outgoing::credential_for_use(state.secret_key, stored,
                                            {.log_target = "quorvane_api::bank",
                                             .company_id = company_id,
                                             .setting = key_setting->info.key,
                                             .consequence = "no payment link requested"});
    if (!key) co_return std::unexpected(http::validation_error(records::error_keys::pay_not_configured));
    co_return std::move(*key);
}

// What is still open on the invoice; refused when nothing is.
asio::awaitable<http::ApiResult<Decimal>> open_amount(const http::AppState& state, const std::string& company_id,
                                                      const records::Invoice& invoice) {
    QV_CO_TRY(const Decimal paid, co_await storage::read(*state.pool, invoicing::paid_amount, company_id, invoice.id));
    auto open = outstanding_amount(invoice, paid);
    if (!open) co_return std::unexpected(invoicing::invoice_error(open.error()));
    // An overpaid invoice has a negative amount open and is refused in the same way as one paid
    // exactly.
    if (*open <= Decimal::zero())
        co_return std::unexpected(http::validation_error(records::error_keys::pay_nothing_open));
    co_return *open;
}

}  // namespace

// The ids are taken by value so that they live in the coroutine's frame across each co_await.
// `state` is a reference and must outlive the whole request.
asio::awaitable<http::ApiResult<PaymentLink>> request_payment_link(const http::AppState& state,
                                                                   std::string company_id, std::string invoice_id) {
    QV_CO_TRY(const auto invoice,
              co_await storage::read(*state.pool, invoicing::load_finalized_invoice, company_id, invoice_id));
    // Loading by id does not settle the kind of document, so any kind other than an invoice is
    // refused here.
    if (invoice.kind != records::DocKind::invoice) co_return std::unexpected(not_finalized());
    QV_CO_TRY(const Decimal open, co_await open_amount(state, company_id, invoice));

    QV_CO_TRY(const auto provider_name,
              co_await storage::read_setting(*state.pool, company_id, keys::payment_provider));
    QV_CO_TRY(const auto api_key, co_await provider_key(state, company_id, provider_name));
    const auto provider = payment_provider_by_name(provider_name, api_key);
    if (!provider) co_return std::unexpected(http::validation_error(records::error_keys::pay_not_configured));
    QV_CO_TRY(const auto return_url, co_await storage::read_setting(*state.pool, company_id, keys::payment_return_url));

    // The request is for the open amount, not the total: with 121.00 gross and 21.00 paid it asks
    // for 100.00. The number is read without a test, so load_finalized_invoice must only hand over
    // numbered invoices. A blank return address is passed as none.
    const PaymentRequest request{open, invoice.currency, "Factuur " + *invoice.number, *invoice.number,
                                 is_blank(return_url) ? std::nullopt : std::optional<std::string>(return_url)};
    auto link = co_await provider->create_payment_link(request);
    // A provider failure reaches the caller as a validation error, under the key that
    // pay_error_key gives for it.
    if (!link) co_return std::unexpected(http::validation_error(std::string(pay_error_key(link.error()))));
    co_return std::move(*link);
}

}  // namespace quorvane::bank
