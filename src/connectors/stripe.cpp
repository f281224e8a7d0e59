/*
 * Pulls charges from Stripe page by page and hands each page to a PaymentImport for booking.
 * sync_stripe drives the run: stripe_request builds the page's URL, provider_get fetches it and
 * read_stripe_charge turns each element into a ProviderPayment. The id of a page's last charge is
 * the position the next page starts after, so the order of the list must be kept.
 */
#include "connectors/stripe.hpp"

#include <algorithm>
#include <chrono>

#include "common/percent_encoding.hpp"
#include "common/try.hpp"
#include "connectors/request_rules.hpp"
#include "connectors/value_rules.hpp"
#include "references/service.hpp"

namespace quorvane::connectors {
namespace {

constexpr std::uint32_t stripe_page_size = 100;

// The UTC date of a Unix time, when it lies in the calendar's range.
std::optional<Date> utc_date(std::int64_t seconds) {
    constexpr std::int64_t seconds_per_day = 86400;
    std::int64_t days = seconds / seconds_per_day;
    // Division truncates toward zero, so a time before 1970 needs one day less: -1 gives day 0
    // with remainder -1, hence day -1, 1969-12-31.
    if (seconds % seconds_per_day < 0) --days;
    // std::chrono::year ends at 32767; 11,000,000 days is about 30,100 years either side of 1970,
    // which stays inside it.
    if (days < -11'000'000 || days > 11'000'000) return std::nullopt;
    return from_sys_days(std::chrono::sys_days(std::chrono::days(days)));
}

}  // namespace

ProviderRequest stripe_request(const LoadedIntegration& integration, const std::optional<std::string>& starting_after,
                               std::uint32_t limit) {
    std::string url = api_base_or(config_text(integration, "api_base"), stripe_public_api) +
                      "/v1/charges?limit=" + std::to_string(limit);
    if (starting_after) url += "&starting_after=" + percent_encode(*starting_after);
    return {.url = std::move(url),
            .headers = {{"Authorization", bearer_authorization(credential_text(integration, "secret_key"))}}};
}

// A missing `paid` fails the test for a paid charge, while a missing `captured` or `refunded`
// passes it.
ProviderPayment read_stripe_charge(const nlohmann::json& charge) {
    // An uncaptured charge is only an authorisation; a refunded one kept nothing.
    ProviderPayment read{
        .paid = member_text(charge, "status") == "succeeded" && member(charge, "paid") == true &&
                member(charge, "captured") != false && member(charge, "refunded") != true,
        .id = member_text(charge, "id"),
        .invoice_number = payment_invoice_number(charge),
        .currency = upper_ascii(member_text(charge, "currency")),
    };
    const auto amount = member_i64(charge, "amount");
    if (!amount) {
        read.refusal = "bedrag onleesbaar";
    } else if (*amount <= 0) {
        // Refused by the booking, as every payment not above zero is.
        read.amount = "0";
    } else {
        const auto refunded = member_i64(charge, "amount_refunded");
        // A missing or negative refund counts as 0, so it cannot raise the amount. With 1000
        // charged and 250 refunded, 750 is kept: "7.50" in EUR, "750" in JPY.
        const std::int64_t kept = *amount - std::max<std::int64_t>(refunded.value_or(0), 0);
        if (kept <= 0)
            read.paid = false;
        else
            read.amount = minor_units_text(kept, minor_digits(read.currency));
    }
    const auto created = member_i64(charge, "created");
    const auto date = created ? utc_date(*created) : std::nullopt;
    // A missing or out-of-range time falls back to today's local date, so the payment still gets
    // one.
    read.paid_on = format_date(date.value_or(today_local()));
    return read;
}

boost::asio::awaitable<http::ApiResult<SyncOutcome>> sync_stripe(const LoadedIntegration& integration) {
    PaymentImport import(integration, references::entity_types::stripe_charge, "stripe");
    std::optional<std::string> after;
    for (int page = 0; page < max_payment_pages; ++page) {
        QV_CO_TRY(const auto body,
                  co_await provider_get(integration, stripe_request(integration, after, stripe_page_size)));
        std::vector<ProviderPayment> payments;
        const auto& list = member(body, "data");
        if (list.is_array())
            for (const auto& charge : list) payments.push_back(read_stripe_charge(charge));
        QV_CO_TRY(const bool met_booked, co_await import.page(payments));
        // Without `has_more` or a last id there is no next page to ask for. The last element
        // counts whether paid or not, since unpaid charges hold a place in the list too.
        if (met_booked || member(body, "has_more") != true || payments.empty() || payments.back().id.empty()) break;
        after = payments.back().id;
    }
    co_return import.outcome();
}

}  // namespace quorvane::connectors
