/*
 * Fills each query record from pairs that decode_query has already split and decoded, through the
 * read_query_pairs template. The pairs are read in order and the first fault ends the reading. The
 * error is the bare message, not the RequestRefusal that read_query builds, so a caller that needs
 * a refusal has to wrap it.
 */
#include "records/query_records.hpp"

namespace quorvane::records {

std::expected<CompanyQuery, std::string> company_query_from_query(const QueryPairs& pairs) {
    return read_query_pairs<CompanyQuery>(pairs);
}
std::expected<SearchQuery, std::string> search_query_from_query(const QueryPairs& pairs) {
    return read_query_pairs<SearchQuery>(pairs);
}
std::expected<PeriodQuery, std::string> period_query_from_query(const QueryPairs& pairs) {
    return read_query_pairs<PeriodQuery>(pairs);
}
// "limit=abc" fails with "invalid digit found in string"; the message does not name the key.
std::expected<DashboardQuery, std::string> dashboard_query_from_query(const QueryPairs& pairs) {
    return read_query_pairs<DashboardQuery>(pairs);
}
std::expected<LevelQuery, std::string> level_query_from_query(const QueryPairs& pairs) {
    return read_query_pairs<LevelQuery>(pairs);
}
std::expected<StatusQuery, std::string> status_query_from_query(const QueryPairs& pairs) {
    return read_query_pairs<StatusQuery>(pairs);
}
std::expected<ConvertQuery, std::string> convert_query_from_query(const QueryPairs& pairs) {
    return read_query_pairs<ConvertQuery>(pairs);
}
std::expected<InvoiceListQuery, std::string> invoice_list_query_from_query(const QueryPairs& pairs) {
    return read_query_pairs<InvoiceListQuery>(pairs);
}
std::expected<ReportQuery, std::string> report_query_from_query(const QueryPairs& pairs) {
    return read_query_pairs<ReportQuery>(pairs);
}
// Without a "register" key the error is "missing field `register`".
std::expected<PosBatchQuery, std::string> pos_batch_query_from_query(const QueryPairs& pairs) {
    return read_query_pairs<PosBatchQuery>(pairs);
}

}  // namespace quorvane::records
