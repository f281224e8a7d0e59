/*
 * Fetches sales from Lightspeed and turns them into shop orders for the shared import. The stored
 * cursor shapes the request, the reply's `sales` array is read one sale at a time, and the
 * resulting list is imported in one call. A sale's completion time serves both as its cursor and
 * as the source of its issue date.
 */
#include "connectors/lightspeed.hpp"

#include "common/try.hpp"
#include "common/white_space.hpp"
#include "connectors/request_rules.hpp"
#include "connectors/value_rules.hpp"

namespace quorvane::connectors {
namespace {

// An integer id in decimal, or a string id as it stands.
std::string sale_id(const nlohmann::json& sale) {
    // The number 1042 becomes "1042". Without a usable id the text is empty, which
    // read_lightspeed_sale tests for.
    if (const auto whole = member_i64(sale, "id")) return std::to_string(*whole);
    return member_text(sale, "id");
}

integration::ExternalCustomer lightspeed_customer(const nlohmann::json& sale) {
    const auto& customer = member(sale, "customer");
    std::string email = member_text(customer, "email");
    if (email.empty()) email = member_text(sale, "customer_email");
    std::string name = member_text(customer, "name");
    integration::ExternalCustomer read;
    // The email identifies the customer; without one, sales of the same register share a customer,
    // so register " Front " gives "lightspeed-register-Front". This must come before `email` is
    // moved from below.
    read.external_ref = email.empty()
                            ? "lightspeed-register-" + std::string(trim_white_space(member_text(sale, "register")))
                            : "lightspeed-cust-" + email;
    read.name = name.empty() ? "Kassaverkoop" : std::move(name);
    if (!email.empty()) read.email = std::move(email);
    return read;
}

// A text price as it stands, a number with two decimals; none when missing.
std::optional<std::string> unit_price(const nlohmann::json& line) {
    const auto& price = member(line, "unit_price");
    if (price.is_string()) return price.get<std::string>();
    // The number 12.5 becomes "12.50", while the text "12.5" stays as it is.
    if (price.is_number()) return two_decimals(price.get<double>());
    return std::nullopt;
}

}  // namespace

http::ApiResult<ProviderRequest> lightspeed_request(const LoadedIntegration& integration,
                                                    const std::optional<std::string>& cursor) {
    QV_TRY(const auto base, shop_base_url(integration));
    return ProviderRequest{
        .url = lightspeed_sales_url(base, cursor),
        .headers = {{"Authorization", bearer_authorization(credential_text(integration, "api_token"))}}};
}

ShopOrder read_lightspeed_sale(const nlohmann::json& sale) {
    ShopOrder read;
    read.id = sale_id(sale);
    // Without an id there is nothing to build the external reference from, so the order goes back
    // with its other members still at their defaults.
    if (read.id.empty()) return read;
    const std::string completed_at = member_text(sale, "completed_at");
    // The cursor stays unset unless the member is a string, so a missing time is not turned into
    // an empty position.
    if (member(sale, "completed_at").is_string()) read.cursor = completed_at;
    read.customer = lightspeed_customer(sale);

    const auto& lines = member(sale, "lines");
    if (lines.is_array()) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            auto price = unit_price(lines[i]);
            // One unreadable price marks the whole sale as refused. The line is still added, with
            // price "0", so the numbering from 1 keeps matching the source lines.
            if (!price) read.refusal = std::string(unreadable_price);
            read.sale.lines.push_back(shop_line(i + 1, member_text(lines[i], "description"), quantity_text(lines[i]),
                                                price.value_or("0"), records::VatTreatment::standard));
        }
    }
    const std::string receipt = member_text(sale, "receipt_number");
    read.sale.external_ref = "lightspeed-sale-" + read.id;
    // Receipt "77" gives "Kassa 77"; without a receipt number the sale id takes its place.
    read.sale.reference = "Kassa " + (receipt.empty() ? read.id : receipt);
    read.sale.issue_date = order_date(completed_at);
    read.sale.currency = shop_currency(sale);
    read.sale.prices_include_vat = true;
    read.sale.paid = true;
    return read;
}

boost::asio::awaitable<http::ApiResult<SyncOutcome>> sync_lightspeed(const LoadedIntegration& integration) {
    QV_CO_TRY(auto request, lightspeed_request(integration, integration.last_cursor));
    QV_CO_TRY(const auto body, co_await provider_get(integration, std::move(request)));
    std::vector<ShopOrder> sales;
    const auto& list = member(body, "sales");
    // A reply whose `sales` is no array leaves the list empty, and the import is still called with
    // it.
    if (list.is_array())
        for (const auto& sale : list) sales.push_back(read_lightspeed_sale(sale));
    co_return co_await import_shop_orders(integration, std::move(sales), "verkopen");
}

}  // namespace quorvane::connectors
