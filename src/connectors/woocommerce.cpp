/*
 * Turns a WooCommerce orders answer into shop orders ready for import. The sync builds a request
 * from the stored cursor, fetches one answer, reads each array element into an order and hands the
 * whole list to the shared shop import. Reading an order needs no network and reports a bad price
 * inside the order, while a failed request or an answer that is no array ends the sync with an
 * error.
 */
#include "connectors/woocommerce.hpp"

#include "common/try.hpp"
#include "common/white_space.hpp"
#include "connectors/request_rules.hpp"
#include "connectors/value_rules.hpp"
#include "records/error_catalogue.hpp"

namespace quorvane::connectors {
namespace {

// The reference is built from the e-mail address, so orders with the same address text share one
// customer reference. Without an address the order id stands in, as in "woo-cust-order-17", and
// each such order gets its own.
integration::ExternalCustomer woocommerce_customer(const nlohmann::json& order, const std::string& id) {
    const auto& billing = member(order, "billing");
    const std::string email = member_text(billing, "email");
    // A missing first or last name leaves a blank at one end, and two missing names leave only a
    // blank; the trim below removes it.
    const std::string full_name = member_text(billing, "first_name") + " " + member_text(billing, "last_name");
    return {.external_ref = email.empty() ? "woo-cust-order-" + id : "woo-cust-" + email,
            .name = std::string(trim_white_space(full_name)),
            .email = present(email),
            .street = present(member_text(billing, "address_1")),
            .postal_code = present(trim_white_space(member_text(billing, "postcode"))),
            .city = present(member_text(billing, "city"))};
}

double text_amount(const nlohmann::json& line, std::string_view name) {
    return parse_double_text(member_text(line, name)).value_or(0.0);
}

// The rate is worked out from the line's amounts: a subtotal of "10.00" with a tax of "0.90" gives
// 9, which is reduced.
records::VatTreatment woocommerce_line_vat(const nlohmann::json& line) {
    const double subtotal = text_amount(line, "subtotal");
    // Written as a negation so that not-a-number, which the text parser accepts, also ends here
    // and not in the division.
    if (!(subtotal > 0)) return records::VatTreatment::standard;
    return vat_treatment_for_rate(text_amount(line, "subtotal_tax") / subtotal * 100);
}

}  // namespace

http::ApiResult<ProviderRequest> woocommerce_request(const LoadedIntegration& integration,
                                                     const std::optional<std::string>& cursor) {
    QV_TRY(const auto base, shop_base_url(integration));
    return ProviderRequest{
        .url = woocommerce_orders_url(base, cursor),
        .headers = {{"Authorization", basic_authorization(credential_text(integration, "consumer_key"),
                                                          credential_text(integration, "consumer_secret"))}}};
}

ShopOrder read_woocommerce_order(const nlohmann::json& order, bool mark_paid) {
    ShopOrder read;
    const auto id = member_i64(order, "id");
    // Without an integer id no references can be built, so the order goes back with nothing filled
    // in.
    if (!id) return read;
    read.id = std::to_string(*id);
    if (member(order, "date_modified_gmt").is_string()) read.cursor = member_text(order, "date_modified_gmt");
    read.customer = woocommerce_customer(order, read.id);

    const auto& items = member(order, "line_items");
    if (items.is_array()) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto& line = items[i];
            const auto price = member_f64(line, "price");
            // A missing price marks the order as refused, and later good lines do not clear the
            // mark. The line is still added, with "0.00" as its price.
            if (!price) read.refusal = std::string(unreadable_price);
            // Line numbers start at 1.
            read.sale.lines.push_back(shop_line(i + 1, member_text(line, "name"), quantity_text(line),
                                                two_decimals(price.value_or(0.0)), woocommerce_line_vat(line)));
        }
    }
    const std::string number = member(order, "number").is_string() ? member_text(order, "number") : read.id;
    read.sale.external_ref = "woo-order-" + read.id;
    read.sale.reference = "WooCommerce #" + number;
    read.sale.issue_date = order_date(member_text(order, "date_created_gmt"));
    read.sale.currency = shop_currency(order);
    // Only the JSON boolean true counts; the text "true" does not.
    read.sale.prices_include_vat = member(order, "prices_include_tax") == true;
    // A null or missing payment date reads as empty text, so the order stays unpaid even with
    // mark_paid on.
    read.sale.paid = mark_paid && !member_text(order, "date_paid_gmt").empty();
    return read;
}

boost::asio::awaitable<http::ApiResult<SyncOutcome>> sync_woocommerce(const LoadedIntegration& integration) {
    QV_CO_TRY(auto request, woocommerce_request(integration, integration.last_cursor));
    const bool mark_paid = mark_paid_enabled(integration.config);
    QV_CO_TRY(const auto body, co_await provider_get(integration, std::move(request)));
    if (!body.is_array())
        co_return std::unexpected(http::validation_error(records::error_keys::connector_bad_response));
    std::vector<ShopOrder> orders;
    // Orders keep the sequence of the answer, and refused ones are passed on too.
    for (const auto& order : body) orders.push_back(read_woocommerce_order(order, mark_paid));
    co_return co_await import_shop_orders(integration, std::move(orders), "orders");
}

}  // namespace quorvane::connectors
