#pragma once
// The reports' reads: what the reports and the dashboard take of other areas,
// through their services. The area owns no table; its routes compute from these.
//
//   QV_CO_TRY(auto file, co_await invoices_csv_file(pool, company, budget)); // built as the rows are read
//   QV_CO_TRY(auto reply, co_await summary_of(pool, company, today_local()));
#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "common/text_room.hpp"
#include "http/api_error.hpp"
#include "records/document_records.hpp"
#include "records/query_records.hpp"
#include "reports/dashboard_rules.hpp"
#include "reports/period_rules.hpp"
#include "reports/report_rules.hpp"
#include "reports/row_rules.hpp"
#include "storage/pool.hpp"

namespace quorvane::reports {

// The company's integrations, newest first; empty when they cannot be read.
boost::asio::awaitable<std::vector<IntegrationItem>> load_integration_items(storage::Pool& pool,
                                                                            std::string company_id);

// The exports, the reports and the dashboard figures are built from one read
// snapshot, as the documents or relations are read: besides the reply only what
// invoicing::for_each_document holds while it hands the documents on, the
// relation names and the paid amounts. A view of a period reads only the
// documents of its period. The documents (or relations) a read goes through are
// counted first: from `PoolLimits::bulk_rows` on it is a long read, which takes
// one of the pool's seats for long reads, and below that a plain read, which
// never waits behind another company's long reads (Pool::list_read).

// facturen.csv of the company (invoices_csv's bytes), its rows written as the
// numbered documents are read by issue date, into room held from `budget` (the
// reply's; none: not held). Relations that cannot be read leave the relatie
// column at the ids. A file that finds no room to its end is answered busy (as
// the next one).
boost::asio::awaitable<http::ApiResult<WholeText>> invoices_csv_file(storage::Pool& pool, std::string company_id,
                                                                     TextBudget* budget = nullptr);

// relaties.csv of the company (relations_csv's bytes), written as the relation
// rows are read by name, into room held from `budget`.
boost::asio::awaitable<http::ApiResult<WholeText>> relations_csv_file(storage::Pool& pool, std::string company_id,
                                                                      TextBudget* budget = nullptr);

// open_items_reply over the company's invoices that can still be open (those
// known to be paid in full are left unread: the report would pass them over),
// taken as they are read, with their payments read in one query.
boost::asio::awaitable<http::ApiResult<OpenItemsReply>> open_items_of(storage::Pool& pool, std::string company_id,
                                                                      Date today);

// revenue_reply over the company's numbered documents of the query's period.
boost::asio::awaitable<http::ApiResult<RevenueReply>> revenue_of(storage::Pool& pool, std::string company_id,
                                                                 records::ReportQuery query);

// vat_reply over the company's numbered documents of the query's period.
boost::asio::awaitable<http::ApiResult<VatReply>> vat_of(storage::Pool& pool, std::string company_id,
                                                         records::ReportQuery query);

// revenue_series_reply over the documents issued in the series' buckets.
boost::asio::awaitable<http::ApiResult<SeriesReply>> revenue_series_of(storage::Pool& pool, std::string company_id,
                                                                       Period period, Date today);

// top_customers_reply over the documents issued in today's period.
boost::asio::awaitable<http::ApiResult<TopCustomersReply>> top_customers_of(storage::Pool& pool, std::string company_id,
                                                                            Period period, std::size_t limit,
                                                                            Date today);

// The liquidity figure over the invoices that can still be open.
boost::asio::awaitable<http::ApiResult<LiquidityReply>> liquidity_of(storage::Pool& pool, std::string company_id,
                                                                     Date today);

// summary_reply over the documents of today's year, the invoices that can still
// be open and the last issued ones; the drafts are counted, not read.
boost::asio::awaitable<http::ApiResult<SummaryReply>> summary_of(storage::Pool& pool, std::string company_id,
                                                                 Date today);

}  // namespace quorvane::reports
