#pragma once
// The revenue, VAT and open-items reports over a company's documents as
// invoicing::list_invoices gives them (newest created first).
//
//   auto reply = revenue_reply(documents, names, query);   // or the first bad line's error
//
// Amounts come from invoicing::compute_totals alone; the reports only sign and
// add them. A document that a report skips is never computed, so a bad line in
// it does no harm.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "common/dates.hpp"
#include "common/decimal.hpp"
#include "common/text_map.hpp"
#include "invoicing/error_rules.hpp"
#include "records/document_records.hpp"
#include "records/query_records.hpp"
#include "records/record_members.hpp"
#include "reports/row_rules.hpp"

namespace quorvane::reports {

// A report's reply, or the error of the first document whose amounts cannot be computed.
template <typename Reply>
using ReportResult = std::expected<Reply, invoicing::InvoiceError>;

// The sum of each document's payments by document id; a document without any is absent.
using PaidAmounts = TextMap<Decimal>;
Decimal paid_of(const PaidAmounts& paid, const std::string& invoice_id);

// A finalized (numbered) invoice or credit note, whatever its status.
bool is_counted_document(const records::Invoice& document);
// `from` <= the "%Y-%m-%d" text of the date <= `to`, compared as texts; an absent bound is open.
bool in_report_period(Date issue_date, const records::ReportQuery& query);
// -1 for a credit note, +1 otherwise.
int document_sign(const records::Invoice& document);

// {"by_customer", "by_month", "total"}: the revenue report.
struct RevenueReply {
    std::vector<RevenueRow> by_customer;
    std::vector<RevenueRow> by_month;
    RevenueSum total;
};

// The revenue report's sums, one document at a time: `add` skips a document that
// is not counted or lies outside the period, else adds its signed totals.
class RevenueReport {
public:
    RevenueReport(const RelationNames& names, const records::ReportQuery& query) : names_(names), query_(query) {}
    std::expected<void, invoicing::InvoiceError> add(const records::Invoice& document);
    RevenueReply reply() &&;

private:
    const RelationNames& names_;
    const records::ReportQuery& query_;
    RevenueSum total_;
    RevenueSums by_month_;
    RevenueSums by_customer_;
};

// {"rows"}: the VAT report, one row per treatment.
struct VatReply {
    std::vector<VatRow> rows;
};

// The VAT report's sums, one document at a time: `add` skips a document that is
// not counted or lies outside the period, else adds its signed rows per treatment.
class VatReport {
public:
    explicit VatReport(const records::ReportQuery& query) : query_(query) {}
    std::expected<void, invoicing::InvoiceError> add(const records::Invoice& document);
    VatReply reply() &&;

private:
    const records::ReportQuery& query_;
    VatSums by_treatment_;
};

// {"by_customer", "by_month", "total"} of the counted documents in the period.
ReportResult<RevenueReply> revenue_reply(const std::vector<records::Invoice>& documents, const RelationNames& names,
                                         const records::ReportQuery& query);
// {"rows"}: net and VAT per treatment of the counted documents in the period.
ReportResult<VatReply> vat_reply(const std::vector<records::Invoice>& documents, const records::ReportQuery& query);

// One finalized invoice with something open.
struct OpenItem {
    std::optional<std::int64_t> days_overdue;  // only when above 0
    std::optional<Date> due_date;
    Decimal gross;
    std::string id;
    Date issue_date;
    std::string number;
    Decimal open;
    Decimal paid;
    std::string relation;     // the relation's text, once the reply is made
    std::string relation_id;  // not written
};

// {"items", "total_open"}: the open-items report.
struct OpenItemsReply {
    std::vector<OpenItem> items;
    Decimal total_open;
};

// The open-items report, one document at a time in the list order: `add` skips
// a document that is not a finalized invoice, computes the others and keeps
// those with an open amount above 0 (`paid`: the sum of its payments).
class OpenItemsReport {
public:
    explicit OpenItemsReport(Date today) : today_(today) {}
    std::expected<void, invoicing::InvoiceError> add(const records::Invoice& document, const Decimal& paid);
    // The relations of the items kept, in their order (one may come more than once).
    std::vector<std::string> shown_relations() const;
    // The items most days overdue first (not overdue counts as 0; ties keep the
    // order they were added in), each relation by its name in `names`.
    OpenItemsReply reply(const RelationNames& names) &&;

private:
    Date today_;
    std::vector<OpenItem> items_;
    Decimal total_open_;
};

// {"items", "total_open"}: the finalized invoices with an open amount above 0,
// most days overdue first (not overdue counts as 0; ties keep the list order).
ReportResult<OpenItemsReply> open_items_reply(const std::vector<records::Invoice>& documents, const PaidAmounts& paid,
                                              const RelationNames& names, Date today);

}  // namespace quorvane::reports

template <>
struct quorvane::records::Record<quorvane::reports::OpenItem> {
    using T = quorvane::reports::OpenItem;
    static constexpr std::string_view name = "OpenItem";
    static constexpr auto members = std::tuple{
        optional("days_overdue", &T::days_overdue),
        optional("due_date", &T::due_date),
        required("gross", &T::gross),
        required("id", &T::id),
        required("issue_date", &T::issue_date),
        required("number", &T::number),
        required("open", &T::open),
        required("paid", &T::paid),
        required("relation", &T::relation),
    };
};

template <>
struct quorvane::records::Record<quorvane::reports::OpenItemsReply> {
    using T = quorvane::reports::OpenItemsReply;
    static constexpr std::string_view name = "OpenItemsReply";
    static constexpr auto members = std::tuple{
        required("items", &T::items),
        required("total_open", &T::total_open),
    };
};

template <>
struct quorvane::records::Record<quorvane::reports::RevenueReply> {
    using T = quorvane::reports::RevenueReply;
    static constexpr std::string_view name = "RevenueReply";
    static constexpr auto members = std::tuple{
        required("by_customer", &T::by_customer),
        required("by_month", &T::by_month),
        required("total", &T::total),
    };
};

template <>
struct quorvane::records::Record<quorvane::reports::VatReply> {
    using T = quorvane::reports::VatReply;
    static constexpr std::string_view name = "VatReply";
    static constexpr auto members = std::tuple{
        required("rows", &T::rows),
    };
};
