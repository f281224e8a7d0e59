#pragma once
// The recurring template: an invoice made again and again for one customer.
//
//   auto tpl = read_json_text<RecurringTemplate>(body);    // or a RequestRefusal
//   to_json_text(to_json(*tpl));                      // all 16 members, sorted
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/dates.hpp"
#include "records/document_records.hpp"
#include "records/enumerations.hpp"
#include "records/json_writer.hpp"
#include "records/record_members.hpp"
#include "records/request_refusal.hpp"

// The records stay in namespace quorvane::records, beside the machinery they are
// described for: each specialises records::Record, and the JSON reader and writer
// find their functions by argument-dependent lookup.
namespace quorvane::records {

struct RecurringTemplate {
    std::string company_id;
    // Empty for a template not saved yet.
    std::string id;
    std::string relation_id;
    std::string title;
    Frequency frequency = Frequency::monthly;
    Date start_date;
    // None: the schedule has no end.
    std::optional<Date> end_date;
    Date next_run;
    bool active = true;
    // Finalize each generated invoice at once instead of leaving a draft.
    bool auto_send = false;
    std::int64_t payment_term_days = 30;
    std::string currency;
    bool prices_include_vat = false;
    std::optional<std::string> reference;
    std::optional<std::string> notes;
    std::vector<InvoiceLine> lines;

    bool operator==(const RecurringTemplate&) const = default;
};

template <>
struct Record<RecurringTemplate> {
    static constexpr std::string_view name = "RecurringTemplate";
    static constexpr auto members = std::tuple{
        defaulted("company_id", &RecurringTemplate::company_id),
        defaulted("id", &RecurringTemplate::id),
        required("relation_id", &RecurringTemplate::relation_id),
        required("title", &RecurringTemplate::title),
        defaulted("frequency", &RecurringTemplate::frequency, Frequency::monthly),
        required("start_date", &RecurringTemplate::start_date),
        optional("end_date", &RecurringTemplate::end_date),
        required("next_run", &RecurringTemplate::next_run),
        defaulted("active", &RecurringTemplate::active, true),
        defaulted("auto_send", &RecurringTemplate::auto_send, false),
        defaulted("payment_term_days", &RecurringTemplate::payment_term_days, std::int64_t{30}),
        defaulted("currency", &RecurringTemplate::currency, default_currency_code),
        defaulted("prices_include_vat", &RecurringTemplate::prices_include_vat, false),
        optional("reference", &RecurringTemplate::reference),
        optional("notes", &RecurringTemplate::notes),
        required("lines", &RecurringTemplate::lines),
    };
};


// Written only: the reply of a recurring run.

// One invoice the run made from a template.
struct RecurringRunItem {
    std::string template_id;
    std::string title;
    std::string invoice_id;
    // The document number; none when the template leaves its invoices drafts.
    std::optional<std::string> number;
    // Whether the invoice was finalized (nothing is mailed).
    bool sent = false;
};

// A due template the run could not turn into an invoice.
struct RecurringRunFailure {
    std::string template_id;
    std::string error_key;
};

struct RecurringRunReply {
    std::size_t generated = 0;
    std::vector<RecurringRunItem> items;
    std::string status = "ok";
    // Written only when a template failed.
    std::optional<std::vector<RecurringRunFailure>> failed;
};

template <>
struct Record<RecurringRunItem> {
    static constexpr std::string_view name = "RecurringRunItem";
    static constexpr auto members = std::tuple{
        required("template_id", &RecurringRunItem::template_id),
        required("title", &RecurringRunItem::title),
        required("invoice_id", &RecurringRunItem::invoice_id),
        optional("number", &RecurringRunItem::number),
        required("sent", &RecurringRunItem::sent),
    };
};

template <>
struct Record<RecurringRunFailure> {
    static constexpr std::string_view name = "RecurringRunFailure";
    static constexpr auto members = std::tuple{
        required("template_id", &RecurringRunFailure::template_id),
        required("error_key", &RecurringRunFailure::error_key),
    };
};

template <>
struct Record<RecurringRunReply> {
    static constexpr std::string_view name = "RecurringRunReply";
    static constexpr auto members = std::tuple{
        required("generated", &RecurringRunReply::generated),
        required("items", &RecurringRunReply::items),
        required("status", &RecurringRunReply::status),
        optional("failed", &RecurringRunReply::failed).left_out_when_absent(),
    };
};

}  // namespace quorvane::records
