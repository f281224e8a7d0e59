#pragma once
// The reports' reads: what the reports and the dashboard take of other areas,
// through their services. The area owns no table; its routes compute from these.
//
//   auto names = co_await load_relation_names(pool, company);     // never fails
//   QV_CO_TRY(auto documents, co_await load_invoices(pool, company));
#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "http/api_error.hpp"
#include "records/document_records.hpp"
#include "reports/dashboard_rules.hpp"
#include "reports/report_rules.hpp"
#include "reports/row_rules.hpp"
#include "storage/pool.hpp"

namespace quorvane::reports {

// The company's relation names by id; empty when the relations cannot be read.
boost::asio::awaitable<RelationNames> load_relation_names(storage::Pool& pool, std::string company_id);

// Every document of the company with its lines, newest created first.
boost::asio::awaitable<http::ApiResult<std::vector<records::Invoice>>> load_invoices(storage::Pool& pool,
                                                                                     std::string company_id);

// The paid amount of every document of the company that has payments.
boost::asio::awaitable<http::ApiResult<PaidAmounts>> load_paid_amounts(storage::Pool& pool, std::string company_id);

// The company's integrations, newest first; empty when they cannot be read.
boost::asio::awaitable<std::vector<IntegrationItem>> load_integration_items(storage::Pool& pool,
                                                                            std::string company_id);

}  // namespace quorvane::reports
