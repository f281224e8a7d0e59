#include "reports/service.hpp"

#include <optional>

#include "common/try.hpp"
#include "connectors/service.hpp"
#include "invoicing/service.hpp"
#include "relations/service.hpp"

namespace quorvane::reports {

namespace asio = boost::asio;

asio::awaitable<RelationNames> load_relation_names(storage::Pool& pool, std::string company_id) {
    auto relations = co_await relations::list_relations(pool, std::move(company_id), std::nullopt);
    if (!relations) co_return RelationNames{};
    co_return relation_names_by_id(std::move(*relations));
}

asio::awaitable<http::ApiResult<std::vector<records::Invoice>>> load_invoices(storage::Pool& pool,
                                                                              std::string company_id) {
    co_return co_await invoicing::list_invoices(pool, std::move(company_id), std::nullopt, std::nullopt);
}

asio::awaitable<http::ApiResult<PaidAmounts>> load_paid_amounts(storage::Pool& pool, std::string company_id) {
    co_return co_await invoicing::paid_by_invoice(pool, std::move(company_id));
}

asio::awaitable<std::vector<IntegrationItem>> load_integration_items(storage::Pool& pool, std::string company_id) {
    auto integrations = co_await connectors::company_integrations(pool, std::move(company_id));
    std::vector<IntegrationItem> items;
    if (!integrations) co_return items;
    for (auto& row : *integrations)
        items.push_back(
            {std::move(row.last_status), std::move(row.last_sync_at), std::move(row.name), std::move(row.provider)});
    co_return items;
}

}  // namespace quorvane::reports
