#pragma once
// The payment services that can give a customer a link to pay an invoice at,
// chosen by name ("mollie", "stripe"). Neither built-in provider creates links
// yet: without an API key they answer not_configured, with one unsupported,
// and neither opens a connection.
//
//   auto provider = payment_provider_by_name(name, api_key);   // none: no such provider
//   auto link = co_await provider->create_payment_link(request);
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/decimal.hpp"

namespace quorvane::bank {

struct PaymentRequest {
    Decimal amount;  // what is open, above zero
    std::string currency;
    std::string description;  // "Factuur " and the number
    std::string invoice_number;
    std::optional<std::string> return_url;
};

struct PaymentLink {
    std::string url;
    std::string provider_ref;
};

struct PayError {
    enum class Kind { not_configured, unsupported, failed };
    Kind kind;
    std::string detail;  // for the log only (failed)
};

// "error.pay.not_configured", "error.pay.unsupported" or "error.pay.failed".
std::string_view pay_error_key(const PayError& error);

class PaymentProvider {
public:
    virtual ~PaymentProvider() = default;
    virtual std::string_view name() const = 0;
    virtual boost::asio::awaitable<std::expected<PaymentLink, PayError>> create_payment_link(
        const PaymentRequest& request) const = 0;
};

// The provider named "mollie" or "stripe" (white space around the name
// ignored; letter case counts), holding a copy of `api_key`; none for any other
// name, "none" included.
std::unique_ptr<PaymentProvider> payment_provider_by_name(std::string_view name, std::string_view api_key);

}  // namespace quorvane::bank
