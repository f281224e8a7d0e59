/*
 * Imports shop orders one by one and builds the order parts that shop connectors have in common.
 * import_shop_orders walks the list, moves the cursor and sorts each result into the tally.
 * handle_order does the work for one order: first the customer's relation, then the sale, which
 * needs that relation's id.
 */
#include "connectors/sync_shop.hpp"

#include "common/try.hpp"
#include "common/white_space.hpp"
#include "connectors/request_rules.hpp"
#include "connectors/value_rules.hpp"

namespace quorvane::connectors {
namespace {

namespace asio = boost::asio;

enum class Handled { imported, without_lines };

// One order with an id. The relation comes first, also for an order that is then
// skipped for want of lines; a refusal of the order's data is a validation error.
asio::awaitable<http::ApiResult<Handled>> handle_order(const LoadedIntegration& integration, ShopOrder& order) {
    const http::AppState& state = *integration.state;
    QV_CO_TRY(auto relation_id,
              co_await integration::ensure_external_relation(state, integration.company_id, order.customer));
    if (order.sale.lines.empty()) co_return Handled::without_lines;
    // Comes after the test for lines, so an order with a refusal but no lines counts as a plain
    // skip. As a validation error the key is tallied by the caller as a refusal instead of ending
    // the run.
    if (order.refusal) co_return std::unexpected(http::validation_error(*order.refusal));
    order.sale.relation_id = std::move(relation_id);
    QV_CO_CHECK(co_await integration::import_external_sale(state, integration.company_id, order.sale));
    co_return Handled::imported;
}

}  // namespace

records::InvoiceLine shop_line(std::size_t position, std::string description, std::string quantity,
                               std::string unit_price, records::VatTreatment vat) {
    records::InvoiceLine line;
    line.line_nr = static_cast<std::int64_t>(position);
    line.line_type = records::LineType::item;
    line.description = std::move(description);
    line.quantity = std::move(quantity);
    line.unit_price = std::move(unit_price);
    line.vat = vat;
    return line;
}

std::string shop_currency(const nlohmann::json& order) {
    const std::string given = member_text(order, "currency");
    const auto currency = trim_white_space(given);
    // " eur " gives "EUR", and so does a blank or non-text currency.
    return currency.empty() ? std::string("EUR") : upper_ascii(currency);
}

asio::awaitable<http::ApiResult<SyncOutcome>> import_shop_orders(const LoadedIntegration& integration,
                                                                 std::vector<ShopOrder> orders, std::string_view what) {
    RunTally tally;
    std::optional<std::string> cursor = integration.last_cursor;
    for (auto& order : orders) {
        if (order.id.empty()) {
            tally.skipped();
            continue;
        }
        // Moved before the order is handled, so a refused order does not hold the next run at the
        // same place. The last usable cursor in the list wins, whatever its value; an unusable one
        // leaves the earlier one standing.
        if (order.cursor && usable_cursor(*order.cursor)) cursor = order.cursor;
        auto handled = co_await handle_order(integration, order);
        if (handled) {
            if (*handled == Handled::imported)
                tally.processed();
            else
                tally.skipped();
        } else if (is_record_refusal(handled.error())) {
            tally.refused(order.sale.external_ref, failure_note(handled.error()));
        } else {
            // Ends the run without an outcome, so the cursor gathered so far is not returned;
            // orders imported before this one are not undone here.
            co_return std::unexpected(std::move(handled.error()));
        }
    }
    co_return tally.outcome(what, std::move(cursor));
}

}  // namespace quorvane::connectors
