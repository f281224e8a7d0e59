/*
 * Answers GET requests for reports, CSV exports and dashboard figures. Each handler receives a
 * query record, settles which company it concerns, awaits one service call on the shared pool and
 * wraps the result as JSON or as a file download. The handlers keep no state between requests and
 * do no arithmetic themselves; the sums are made in the service. A failed read leaves the handler
 * through QV_CO_TRY, so a reply is built only from a complete result.
 */
#include "reports/routes.hpp"

#include "common/dates.hpp"
#include "common/try.hpp"
#include "http/app_state.hpp"
#include "http/company.hpp"
#include "http/extract.hpp"
#include "http/file_reply.hpp"
#include "invoicing/document_reads.hpp"
#include "invoicing/service.hpp"
#include "records/query_records.hpp"
#include "records/record_text_writer.hpp"
#include "relations/service.hpp"
#include "reports/dashboard_rules.hpp"
#include "reports/period_rules.hpp"
#include "reports/report_rules.hpp"
#include "reports/service.hpp"
#include "storage/operations.hpp"

namespace quorvane::reports {
namespace {

using boost::asio::awaitable;
using http::ApiResult;

// The list is of what is open today, so only the company is taken from the query. The date is read
// once here and handed down, which keeps one reply on one day even when it runs past midnight.
awaitable<ApiResult<http::Reply>> open_items_report(const http::AppState& state, http::Request&,
                                                    records::ReportQuery query) {
    QV_CO_TRY(auto reply,
              co_await open_items_of(*state.pool, http::company_or_default(query.company_id), today_local()));
    co_return http::json_text_ok(records::value_text(reply));
}

awaitable<ApiResult<http::Reply>> revenue_report(const http::AppState& state, http::Request&,
                                                 records::ReportQuery query) {
    // The company is taken out in its own statement because the next call moves query away. Within
    // a single call the order of argument evaluation is unspecified, so company_id could be read
    // after the move.
    auto company = http::company_or_default(query.company_id);
    QV_CO_TRY(auto reply, co_await revenue_of(*state.pool, std::move(company), std::move(query)));
    co_return http::json_text_ok(records::value_text(reply));
}

// With neither from nor to in the query, no date bound is set and the numbered invoices and credit
// notes of every date count.
awaitable<ApiResult<http::Reply>> vat_report(const http::AppState& state, http::Request&, records::ReportQuery query) {
    auto company = http::company_or_default(query.company_id);
    QV_CO_TRY(auto reply, co_await vat_of(*state.pool, std::move(company), std::move(query)));
    co_return http::json_text_ok(records::value_text(reply));
}

awaitable<ApiResult<http::Reply>> export_invoices_csv(const http::AppState& state, http::Request& request,
                                                      records::ReportQuery query) {
    // The file is complete before the reply is made, so a failure halfway becomes an error reply
    // and not a truncated download.
    QV_CO_TRY(auto file, co_await invoices_csv_file(*state.pool, http::company_or_default(query.company_id),
                                                    request.reply_room));
    co_return http::file_reply("text/csv; charset=utf-8", "attachment", "facturen.csv", std::move(file));
}

awaitable<ApiResult<http::Reply>> export_relations_csv(const http::AppState& state, http::Request& request,
                                                       records::ReportQuery query) {
    QV_CO_TRY(auto file, co_await relations_csv_file(*state.pool, http::company_or_default(query.company_id),
                                                     request.reply_room));
    co_return http::file_reply("text/csv; charset=utf-8", "attachment", "relaties.csv", std::move(file));
}

// The integrations are loaded before the documents and outside their snapshot; when they cannot be
// read the summary still answers, with an empty list.
awaitable<ApiResult<http::Reply>> dashboard_summary(const http::AppState& state, http::Request&,
                                                    records::CompanyQuery query) {
    QV_CO_TRY(auto reply, co_await summary_of(*state.pool, http::company_or_default(query.company_id), today_local()));
    co_return http::json_text_ok(records::value_text(reply));
}

awaitable<ApiResult<http::Reply>> dashboard_revenue(const http::AppState& state, http::Request&,
                                                    records::PeriodQuery query) {
    // The series reads sales over all its buckets (bucket_span), while the top customers read only
    // the current period.
    QV_CO_TRY(auto reply, co_await revenue_series_of(*state.pool, http::company_or_default(query.company_id),
                                                     revenue_period(query.period), today_local()));
    co_return http::json_text_ok(records::value_text(reply));
}

awaitable<ApiResult<http::Reply>> dashboard_top_customers(const http::AppState& state, http::Request&,
                                                          records::DashboardQuery query) {
    // The limit does not reduce the documents read: all sales of the period are added up first,
    // and names are then looked up only for the customers shown.
    QV_CO_TRY(auto reply, co_await top_customers_of(*state.pool, http::company_or_default(query.company_id),
                                                    top_customers_period(query.period),
                                                    top_customers_limit(query.limit), today_local()));
    co_return http::json_text_ok(records::value_text(reply));
}

// Starts from the same selection of open invoices as the open items report, each taken with the
// amount paid on it.
awaitable<ApiResult<http::Reply>> dashboard_liquidity(const http::AppState& state, http::Request&,
                                                      records::CompanyQuery query) {
    QV_CO_TRY(auto reply,
              co_await liquidity_of(*state.pool, http::company_or_default(query.company_id), today_local()));
    co_return http::json_text_ok(records::value_text(reply));
}

}  // namespace

// The record named in with_query is the type its handler takes as third parameter, so the two
// change together.
http::Router routes() {
    using records::ReportQuery;
    using enum http::Caller;
    http::Router router;
    router.get("/api/v1/reports/open-items", session, http::with_query<ReportQuery>(open_items_report));
    router.get("/api/v1/reports/revenue", session, http::with_query<ReportQuery>(revenue_report));
    router.get("/api/v1/reports/vat", session, http::with_query<ReportQuery>(vat_report));
    router.get("/api/v1/export/invoices.csv", session, http::with_query<ReportQuery>(export_invoices_csv));
    router.get("/api/v1/export/relations.csv", session, http::with_query<ReportQuery>(export_relations_csv));
    router.get("/api/v1/dashboard/summary", session, http::with_query<records::CompanyQuery>(dashboard_summary));
    router.get("/api/v1/dashboard/revenue", session, http::with_query<records::PeriodQuery>(dashboard_revenue));
    router.get("/api/v1/dashboard/top-customers", session,
               http::with_query<records::DashboardQuery>(dashboard_top_customers));
    router.get("/api/v1/dashboard/liquidity", session, http::with_query<records::CompanyQuery>(dashboard_liquidity));
    return router;
}

}  // namespace quorvane::reports
