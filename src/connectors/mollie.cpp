#include "connectors/mollie.hpp"

#include "common/decimal.hpp"
#include "common/percent_encoding.hpp"
#include "common/try.hpp"
#include "connectors/request_rules.hpp"
#include "connectors/value_rules.hpp"
#include "references/service.hpp"

namespace quorvane::connectors {
namespace {

constexpr std::uint32_t mollie_page_size = 100;

// A positive decimal text, or the reason it cannot be booked.
std::optional<std::string> amount_refusal(const std::string& value) {
    const auto amount = Decimal::parse(value);
    if (!amount || amount->is_negative() || amount->is_zero()) return "bedrag onleesbaar of niet positief";
    return std::nullopt;
}

// Takes `amountRefunded` off the amount when it reads as an amount not below
// zero; a payment with nothing left is not paid.
void take_off_refunds(ProviderPayment& read, const nlohmann::json& payment) {
    const auto refunded = Decimal::parse(member_text(member(payment, "amountRefunded"), "value"));
    if (!refunded || refunded->is_negative()) return;
    const auto kept = Decimal::parse(read.amount)->sub(*refunded);
    if (!kept)
        read.refusal = "bedrag onleesbaar of niet positief";
    else if (kept->is_negative() || kept->is_zero())
        read.paid = false;
    else
        read.amount = kept->to_string();
}

}  // namespace

ProviderRequest mollie_request(const LoadedIntegration& integration, const std::optional<std::string>& from,
                               std::uint32_t limit) {
    std::string url = api_base_or(config_text(integration, "api_base"), mollie_public_api) +
                      "/v2/payments?limit=" + std::to_string(limit);
    if (from) url += "&from=" + percent_encode(*from);
    return {.url = std::move(url),
            .headers = {{"Authorization", bearer_authorization(credential_text(integration, "api_key"))}}};
}

ProviderPayment read_mollie_payment(const nlohmann::json& payment) {
    ProviderPayment read{.paid = member_text(payment, "status") == "paid",
                         .id = member_text(payment, "id"),
                         .invoice_number = payment_invoice_number(payment)};
    const auto& amount = member(payment, "amount");
    read.currency = upper_ascii(member_text(amount, "currency"));
    read.amount = member(amount, "value").is_string() ? member_text(amount, "value") : "0";
    read.refusal = amount_refusal(read.amount);
    if (!read.refusal) take_off_refunds(read, payment);
    if (member(payment, "paidAt").is_string()) {
        const std::string paid_at = member_text(payment, "paidAt");
        const auto date = leading_date(paid_at);
        if (date) read.paid_on = format_date(*date);
        else if (!read.refusal) read.refusal = "betaaldatum onleesbaar";
    } else {
        read.paid_on = format_date(today_local());
    }
    return read;
}

std::optional<std::string> mollie_next_page(const nlohmann::json& body) {
    const auto& next = member(member(body, "_links"), "next");
    const std::string href = member_text(next, "href");
    if (href.empty()) return std::nullopt;
    return query_parameter(href, "from");
}

boost::asio::awaitable<http::ApiResult<SyncOutcome>> sync_mollie(const LoadedIntegration& integration) {
    PaymentImport import(integration, references::entity_types::mollie_payment, "mollie");
    std::optional<std::string> from;
    for (int page = 0; page < max_payment_pages; ++page) {
        QV_CO_TRY(const auto body, co_await provider_get(integration, mollie_request(integration, from, mollie_page_size)));
        std::vector<ProviderPayment> payments;
        const auto& list = member(member(body, "_embedded"), "payments");
        if (list.is_array())
            for (const auto& payment : list) payments.push_back(read_mollie_payment(payment));
        QV_CO_TRY(const bool met_booked, co_await import.page(payments));
        from = mollie_next_page(body);
        if (met_booked || !from) break;
    }
    co_return import.outcome();
}

}  // namespace quorvane::connectors
