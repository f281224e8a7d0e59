/*
 * Picks a payment provider by name and maps a payment error to its message key. The caller of
 * payment_provider_by_name owns the result and must test it for null before use, as an unknown
 * name gives none. A provider's refusal comes back as a PayError, which pay_error_key translates.
 */
#include "bank/providers.hpp"

#include "common/white_space.hpp"
#include "records/error_catalogue.hpp"

namespace quorvane::bank {
namespace {

// A provider that holds a key but delivers no links.
class KeyOnlyProvider final : public PaymentProvider {
public:
    KeyOnlyProvider(std::string_view name, std::string_view api_key) : name_(name), api_key_(api_key) {}

    std::string_view name() const override { return name_; }

    boost::asio::awaitable<std::expected<PaymentLink, PayError>> create_payment_link(
        const PaymentRequest&) const override {
        if (is_blank(api_key_)) co_return std::unexpected(PayError{PayError::Kind::not_configured, ""});
        co_return std::unexpected(PayError{PayError::Kind::unsupported, ""});
    }

private:
    // A view, not a copy: the factory passes its own literals rather than `trimmed`, which points
    // into the caller's text and could dangle once that is gone.
    std::string_view name_;
    std::string api_key_;
};

}  // namespace

std::string_view pay_error_key(const PayError& error) {
    switch (error.kind) {
        case PayError::Kind::not_configured:
            return records::error_keys::pay_not_configured;
        case PayError::Kind::unsupported:
            return records::error_keys::pay_unsupported;
        case PayError::Kind::failed:
            break;
    }
    return records::error_keys::pay_failed;
}

std::unique_ptr<PaymentProvider> payment_provider_by_name(std::string_view name, std::string_view api_key) {
    const std::string_view trimmed = trim_white_space(name);
    if (trimmed == "mollie") return std::make_unique<KeyOnlyProvider>("mollie", api_key);
    if (trimmed == "stripe") return std::make_unique<KeyOnlyProvider>("stripe", api_key);
    return nullptr;
}

}  // namespace quorvane::bank
