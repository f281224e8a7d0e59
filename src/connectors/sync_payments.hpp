#pragma once
// The steps the two payment connectors share: book every paid payment of a page
// once on the invoice whose number it names, page after page (newest first) until
// a payment booked before comes by.
//
//   PaymentImport import(integration, entity_types::mollie_payment, "mollie");
//   QV_CO_TRY(bool met_booked, co_await import.page(payments));
//   return import.outcome();
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connectors/sync.hpp"

namespace quorvane::connectors {

// A run pages on at most this many times.
inline constexpr int max_payment_pages = 10;

// One payment as a provider reads it.
struct ProviderPayment {
    bool paid = false;  // not paid, or nothing kept after refunds: passed over, counted nowhere
    std::string id{};   // "": skipped
    std::optional<std::string> invoice_number{};
    std::string currency{};  // ISO code in upper case; "" when the provider gave none
    std::string amount{};    // a decimal text
    std::string paid_on{};   // "%Y-%m-%d"
    // Why the amount or date cannot be booked: the payment is skipped with it.
    std::optional<std::string> refusal{};
};

class PaymentImport {
public:
    PaymentImport(const LoadedIntegration& integration, std::string_view entity_type, std::string_view method)
        : integration_(integration), entity_type_(entity_type), method_(method) {}

    // Books the page's payments in order; true when one of them had been booked
    // before (paging stops there). A refusal of a payment by the booking is a skip
    // with its reason; any other error ends the run.
    boost::asio::awaitable<http::ApiResult<bool>> page(const std::vector<ProviderPayment>& payments);

    // "{n} betaling(en)"; no cursor.
    SyncOutcome outcome() const { return tally_.outcome("betaling(en)", std::nullopt); }

private:
    boost::asio::awaitable<http::ApiResult<void>> book(const ProviderPayment& payment, bool& booked_before);

    const LoadedIntegration& integration_;
    std::string entity_type_;
    std::string method_;
    RunTally tally_;
};

}  // namespace quorvane::connectors
