/*
 * Fetches one page of Shopify orders from the stored cursor on and turns each into a ShopOrder for
 * the shared shop import. An order carries its own `updated_at` as cursor, its customer and a sale
 * with one line per item. Reading does no I/O and does not fail: an order without a usable id
 * comes back unfilled, and an unreadable price becomes a refusal on the order.
 */
#include "connectors/shopify.hpp"

#include "common/try.hpp"
#include "common/white_space.hpp"
#include "connectors/request_rules.hpp"
#include "connectors/value_rules.hpp"

namespace quorvane::connectors {
namespace {

constexpr std::uint32_t shopify_page_size = 50;

// The order's own email goes before the customer's. It also makes the reference, so orders with
// the same email share one, "shopify-cust-" and the email; without any email the order's id is
// used, giving each such order a customer reference of its own.
integration::ExternalCustomer shopify_customer(const nlohmann::json& order, const std::string& id) {
    const auto& customer = member(order, "customer");
    const auto& address = member(order, "billing_address");
    std::string email = member_text(order, "email");
    if (email.empty()) email = member_text(customer, "email");
    const std::string full_name = member_text(customer, "first_name") + " " + member_text(customer, "last_name");
    return {.external_ref = email.empty() ? "shopify-cust-order-" + id : "shopify-cust-" + email,
            .name = std::string(trim_white_space(full_name)),
            .email = present(email),
            .street = present(member_text(address, "address1")),
            .postal_code = present(member_text(address, "zip")),
            .city = present(member_text(address, "city"))};
}

// The first tax line's rate (a fraction: 0.21) as a percentage.
records::VatTreatment shopify_line_vat(const nlohmann::json& line) {
    const auto& taxes = member(line, "tax_lines");
    if (!taxes.is_array() || taxes.empty()) return records::VatTreatment::standard;
    // Only the first tax line counts: 0.21 is passed on as 21. A rate of 0 is still a rate and is
    // passed on, while a missing one means the standard treatment.
    const auto rate = member_f64(taxes.front(), "rate");
    return rate ? vat_treatment_for_rate(*rate * 100) : records::VatTreatment::standard;
}

}  // namespace

http::ApiResult<ProviderRequest> shopify_request(const LoadedIntegration& integration,
                                                 const std::optional<std::string>& cursor, std::uint32_t size) {
    QV_TRY(const auto base, shop_base_url(integration));
    return ProviderRequest{.url = shopify_orders_url(base, cursor, size),
                           .headers = {{"X-Shopify-Access-Token", credential_text(integration, "access_token")}}};
}

ShopOrder read_shopify_order(const nlohmann::json& order, bool mark_paid) {
    ShopOrder read;
    const auto id = member_i64(order, "id");
    // Without an id no references can be formed, so the order is returned as it was constructed.
    if (!id) return read;
    read.id = std::to_string(*id);
    if (member(order, "updated_at").is_string()) read.cursor = member_text(order, "updated_at");
    read.customer = shopify_customer(order, read.id);

    const auto& items = member(order, "line_items");
    if (items.is_array()) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto& line = items[i];
            std::string price = member_text(line, "price");
            // One line without a price refuses the whole order. The line is still added, with "0"
            // as its price, so the sale keeps all its lines.
            if (price.empty()) read.refusal = std::string(unreadable_price);
            read.sale.lines.push_back(shop_line(i + 1, member_text(line, "title"), quantity_text(line),
                                                price.empty() ? "0" : std::move(price), shopify_line_vat(line)));
        }
    }
    // The order number is only for display in the reference; `external_ref` is built on the id.
    // With id 9001 and number 1042 they read "Shopify #1042" and "shopify-order-9001"; without a
    // number the reference shows the id.
    const auto number = member_i64(order, "order_number");
    read.sale.external_ref = "shopify-order-" + read.id;
    read.sale.reference = "Shopify #" + (number ? std::to_string(*number) : read.id);
    read.sale.issue_date = order_date(member_text(order, "created_at"));
    read.sale.currency = shop_currency(order);
    // Comparing with `true` makes a missing or non-boolean value count as prices without VAT.
    read.sale.prices_include_vat = member(order, "taxes_included") == true;
    // Needs both the configuration's consent and exactly "paid"; a partly paid or refunded order
    // stays unpaid here.
    read.sale.paid = mark_paid && member_text(order, "financial_status") == "paid";
    return read;
}

boost::asio::awaitable<http::ApiResult<SyncOutcome>> sync_shopify(const LoadedIntegration& integration) {
    QV_CO_TRY(auto request, shopify_request(integration, integration.last_cursor, shopify_page_size));
    const bool mark_paid = mark_paid_enabled(integration.config);
    QV_CO_TRY(const auto body, co_await provider_get(integration, std::move(request)));
    std::vector<ShopOrder> orders;
    const auto& list = member(body, "orders");
    if (list.is_array())
        for (const auto& order : list) orders.push_back(read_shopify_order(order, mark_paid));
    co_return co_await import_shop_orders(integration, std::move(orders), "orders");
}

}  // namespace quorvane::connectors
