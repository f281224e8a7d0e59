#include "bank/service.hpp"

#include "auth/secret.hpp"
#include "bank/open_invoice_rules.hpp"
#include "bank/providers.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "invoicing/service.hpp"
#include "records/json_writer.hpp"
#include "storage/settings.hpp"

namespace quorvane::bank {
namespace {

namespace asio = boost::asio;

http::ApiError not_finalized() { return http::validation_error("error.payment.not_finalized"); }

asio::awaitable<http::ApiResult<std::string>> setting(const http::AppState& state, const std::string& company_id,
                                                      std::string key, std::string fallback) {
    QV_CO_TRY(auto value, co_await storage::get_setting(*state.pool, company_id, std::move(key), std::move(fallback)));
    co_return std::move(value);
}

// The key of the provider named exactly as stored, revealed; "" for any other name.
asio::awaitable<http::ApiResult<std::string>> provider_key(const http::AppState& state, const std::string& company_id,
                                                           const std::string& provider) {
    std::string key_setting;
    if (provider == "mollie") key_setting = "mollie_api_key";
    if (provider == "stripe") key_setting = "stripe_api_key";
    if (key_setting.empty()) co_return std::string();
    QV_CO_TRY(const auto stored, co_await setting(state, company_id, key_setting, ""));
    co_return auth::reveal_secret(state.secret_key, stored);
}

// What is still open on the invoice; refused when nothing is.
asio::awaitable<http::ApiResult<Decimal>> open_amount(const http::AppState& state, const std::string& company_id,
                                                      const records::Invoice& invoice) {
    QV_CO_TRY(const Decimal paid, co_await invoicing::paid_amount(*state.pool, company_id, invoice.id));
    auto open = outstanding_amount(invoice, paid);
    if (!open) co_return std::unexpected(invoicing::invoice_error(open.error()));
    if (*open <= Decimal::zero()) co_return std::unexpected(http::validation_error("error.pay.nothing_open"));
    co_return *open;
}

}  // namespace

asio::awaitable<http::ApiResult<nlohmann::json>> request_payment_link(const http::AppState& state,
                                                                      std::string company_id, std::string invoice_id) {
    QV_CO_TRY(const auto invoice, co_await invoicing::load_finalized_invoice(state, company_id, invoice_id));
    if (invoice.kind != records::DocKind::invoice) co_return std::unexpected(not_finalized());
    QV_CO_TRY(const Decimal open, co_await open_amount(state, company_id, invoice));

    QV_CO_TRY(const auto provider_name, co_await setting(state, company_id, "payment_provider", "none"));
    QV_CO_TRY(const auto api_key, co_await provider_key(state, company_id, provider_name));
    const auto provider = payment_provider_by_name(provider_name, api_key);
    if (!provider) co_return std::unexpected(http::validation_error("error.pay.not_configured"));
    QV_CO_TRY(const auto return_url, co_await setting(state, company_id, "payment_return_url", ""));

    const PaymentRequest request{open, invoice.currency, "Factuur " + *invoice.number, *invoice.number,
                                 is_blank(return_url) ? std::nullopt : std::optional<std::string>(return_url)};
    auto link = co_await provider->create_payment_link(request);
    if (!link) co_return std::unexpected(http::validation_error(std::string(pay_error_key(link.error()))));
    nlohmann::json reply;
    records::json_field(reply, "provider_ref", link->provider_ref);
    records::json_field(reply, "url", link->url);
    co_return reply;
}

}  // namespace quorvane::bank
