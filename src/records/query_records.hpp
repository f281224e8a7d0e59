/*
 * Pairs each query struct with a Record table that ties its query keys to its fields.
 * read_query_pairs looks up each key in the table and writes the parsed value into the field, so a
 * field without a table entry would stay at its initial value. The field's C++ type picks the
 * parsing: texts are taken as they are, integers go through the range-checked parsers.
 */
#pragma once
// The query records of the /api/v1 routes. Every member is optional unless
// noted; a key given with an empty value gives the empty text, not none.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "records/query_reader.hpp"
#include "records/record_members.hpp"

namespace quorvane::records {

struct CompanyQuery {
    std::optional<std::string> company_id;
};
struct SearchQuery {
    std::optional<std::string> company_id;
    std::optional<std::string> search;
};
struct PeriodQuery {
    std::optional<std::string> company_id;
    // Any text is taken; reading does not check that it names a period.
    std::optional<std::string> period;
};
struct DashboardQuery {
    std::optional<std::string> company_id;
    std::optional<std::string> period;
    // Takes 0 up to the largest uint64. "-1" is refused as an invalid digit, and "limit=" is
    // refused as well, since an integer has no empty value.
    std::optional<std::uint64_t> limit;
};
struct LevelQuery {
    std::optional<std::string> company_id;
    // Signed, so "-1" reads as -1; a bound narrower than int64 has to be checked by the user of
    // the record.
    std::optional<std::int64_t> level;
};
struct StatusQuery {
    std::optional<std::string> company_id;
    std::optional<std::string> status;
};
struct ConvertQuery {
    std::optional<std::string> company_id;
    std::optional<std::string> to;
};
struct InvoiceListQuery {
    std::optional<std::string> company_id;
    std::optional<std::string> status;
    std::optional<std::string> kind;
};
struct ReportQuery {
    std::optional<std::string> company_id;
    // Read as two separate texts: neither their form nor their order is checked on reading.
    std::optional<std::string> from;
    std::optional<std::string> to;
};
// The company comes from the API key; `register` is required.
struct PosBatchQuery {
    // The underscore is there because register is a C++ keyword. Not a std::optional, so an absent
    // key is a fault, while "register=" counts as given and leaves the empty text.
    std::string register_;
    std::optional<std::string> business_day;
};

template <>
struct Record<CompanyQuery> {
    // The RecordType concept demands a name, though read_query_pairs itself uses only the members.
    static constexpr std::string_view name = "CompanyQuery";
    // The ArrayEnd argument is left at its default because it concerns the array form of a body;
    // the query reader does not look at it.
    static constexpr auto members = std::tuple{optional("company_id", &CompanyQuery::company_id)};
};
template <>
struct Record<SearchQuery> {
    static constexpr std::string_view name = "SearchQuery";
    static constexpr auto members = std::tuple{optional("company_id", &SearchQuery::company_id),
                                               optional("search", &SearchQuery::search)};
};
template <>
struct Record<PeriodQuery> {
    static constexpr std::string_view name = "PeriodQuery";
    static constexpr auto members = std::tuple{optional("company_id", &PeriodQuery::company_id),
                                               optional("period", &PeriodQuery::period)};
};
template <>
struct Record<DashboardQuery> {
    static constexpr std::string_view name = "DashboardQuery";
    // optional() deduces the value type from the field, so changing the type of limit in the
    // struct also changes how its text is parsed and which range it accepts.
    static constexpr auto members = std::tuple{optional("company_id", &DashboardQuery::company_id),
                                               optional("period", &DashboardQuery::period),
                                               optional("limit", &DashboardQuery::limit)};
};
template <>
struct Record<LevelQuery> {
    static constexpr std::string_view name = "LevelQuery";
    static constexpr auto members = std::tuple{optional("company_id", &LevelQuery::company_id),
                                               optional("level", &LevelQuery::level)};
};
template <>
struct Record<StatusQuery> {
    static constexpr std::string_view name = "StatusQuery";
    static constexpr auto members = std::tuple{optional("company_id", &StatusQuery::company_id),
                                               optional("status", &StatusQuery::status)};
};
template <>
struct Record<ConvertQuery> {
    static constexpr std::string_view name = "ConvertQuery";
    static constexpr auto members = std::tuple{optional("company_id", &ConvertQuery::company_id),
                                               optional("to", &ConvertQuery::to)};
};
template <>
struct Record<InvoiceListQuery> {
    static constexpr std::string_view name = "InvoiceListQuery";
    static constexpr auto members = std::tuple{optional("company_id", &InvoiceListQuery::company_id),
                                               optional("status", &InvoiceListQuery::status),
                                               optional("kind", &InvoiceListQuery::kind)};
};
template <>
struct Record<ReportQuery> {
    static constexpr std::string_view name = "ReportQuery";
    static constexpr auto members = std::tuple{optional("company_id", &ReportQuery::company_id),
                                               optional("from", &ReportQuery::from),
                                               optional("to", &ReportQuery::to)};
};
template <>
struct Record<PosBatchQuery> {
    static constexpr std::string_view name = "PosBatchQuery";
    // Missing members are looked for after the pairs have been read, so
    // "business_day=a&business_day=b" reports the duplicate key rather than the missing register.
    static constexpr auto members = std::tuple{required("register", &PosBatchQuery::register_),
                                               optional("business_day", &PosBatchQuery::business_day)};
};

// Readers from the decoded pairs of decode_query: the record or the message of its first fault.

}  // namespace quorvane::records
