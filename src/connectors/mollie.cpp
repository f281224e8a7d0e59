/*
 * Reads Mollie's payments list page by page and hands each page to a PaymentImport. For a page the
 * request is built, the body fetched, each list element turned into a ProviderPayment and the
 * whole page passed on, before the next `from` is taken out of that same body. Trouble in a
 * payment's own data is kept in its `refusal` or clears its `paid`, so the rest of the page is
 * still read; a failed fetch or import ends the run with its error.
 */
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

// Takes `amountRefunded` off the amount when both read and the refund is not
// below zero; a payment with nothing left is not paid. An amount that does not
// read or is not above zero is left as it is: the booking refuses it as it
// refuses every such payment.
void take_off_refunds(ProviderPayment& read, const nlohmann::json& payment) {
    const auto amount = Decimal::parse(read.amount);
    if (!amount || *amount <= Decimal::zero()) return;
    const auto refunded = Decimal::parse(member_text(member(payment, "amountRefunded"), "value"));
    if (!refunded || refunded->is_negative()) return;
    // For 25.00 with 10.00 refunded, 15.00 is kept as the amount; with 25.00 refunded nothing is
    // left, so `paid` is cleared instead of passing on a zero.
    const auto kept = amount->sub(*refunded);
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
    // A value that is not a JSON string becomes "0", which take_off_refunds leaves alone because
    // it is not above zero.
    read.amount = member(amount, "value").is_string() ? member_text(amount, "value") : "0";
    // Comes after the amount is set, since it rewrites it, and before the date is read, so that a
    // refusal about the amount is not replaced by one about the date.
    take_off_refunds(read, payment);
    if (member(payment, "paidAt").is_string()) {
        const std::string paid_at = member_text(payment, "paidAt");
        const auto date = leading_date(paid_at);
        if (date)
            read.paid_on = format_date(*date);
        else if (!read.refusal)
            read.refusal = "betaaldatum onleesbaar";
    } else {
        read.paid_on = format_date(today_local());
    }
    return read;
}

// Only `from` is taken from the link; mollie_request builds the next address itself, so the
// configured base and page size stay in force.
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
        QV_CO_TRY(const auto body,
                  co_await provider_get(integration, mollie_request(integration, from, mollie_page_size)));
        std::vector<ProviderPayment> payments;
        const auto& list = member(member(body, "_embedded"), "payments");
        if (list.is_array())
            for (const auto& payment : list) payments.push_back(read_mollie_payment(payment));
        // The page is imported before the stop is decided, so payments beside an already booked
        // one still reach the import.
        QV_CO_TRY(const bool met_booked, co_await import.page(payments));
        from = mollie_next_page(body);
        if (met_booked || !from) break;
    }
    co_return import.outcome();
}

}  // namespace quorvane::connectors
