#pragma once
// The records of a document: `Invoice` with its `InvoiceLine`s, the body of the
// totals preview, and the written-only `Totals` with their `TreatmentTotal` rows.
//
//   auto invoice = read_json_text<Invoice>(body);       // or a RequestRefusal
//   to_json_text(to_json(*invoice));              // members sorted by name
//
// The amounts of a line (`quantity`, `unit_price`, `discount_pct`) are texts:
// read from JSON strings only, kept unchanged, and parsed only when amounts are
// computed.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/dates.hpp"
#include "common/decimal.hpp"
#include "records/enumerations.hpp"
#include "records/json_cursor.hpp"
#include "records/json_writer.hpp"
#include "records/read_error.hpp"
#include "records/record_members.hpp"
#include "records/request_refusal.hpp"

namespace quorvane::records {

// "EUR": the currency of a document or recurring template read without one.
std::string default_currency_code();

struct InvoiceLine {
    std::int64_t line_nr = 0;
    LineType line_type = LineType::item;
    std::string description;
    std::string quantity;
    std::optional<std::string> unit;
    std::string unit_price;
    VatTreatment vat = VatTreatment::standard;
    std::optional<std::string> discount_pct;
    std::optional<std::string> catalog_item_id;

    bool operator==(const InvoiceLine&) const = default;
};

template <>
struct Record<InvoiceLine> {
    static constexpr std::string_view name = "InvoiceLine";
    static constexpr auto members = std::tuple{
        required("line_nr", &InvoiceLine::line_nr),
        defaulted("line_type", &InvoiceLine::line_type, LineType::item),
        required("description", &InvoiceLine::description),
        required("quantity", &InvoiceLine::quantity),
        optional("unit", &InvoiceLine::unit),
        required("unit_price", &InvoiceLine::unit_price),
        required("vat", &InvoiceLine::vat),
        optional("discount_pct", &InvoiceLine::discount_pct),
        optional("catalog_item_id", &InvoiceLine::catalog_item_id),
    };
};

// One document: quote, order, invoice or credit note.
struct Invoice {
    std::string company_id;
    std::string id;
    DocKind kind = DocKind::invoice;
    std::optional<std::string> number;
    std::optional<std::string> source_id;
    std::string relation_id;
    Date issue_date;
    std::optional<Date> due_date;
    std::string currency;
    std::optional<std::string> reference;
    std::optional<std::string> notes;
    InvoiceStatus status = InvoiceStatus::draft;
    bool prices_include_vat = false;
    std::vector<InvoiceLine> lines;

    bool operator==(const Invoice&) const = default;
};

template <>
struct Record<Invoice> {
    static constexpr std::string_view name = "Invoice";
    static constexpr auto members = std::tuple{
        defaulted("company_id", &Invoice::company_id),
        defaulted("id", &Invoice::id),
        defaulted("kind", &Invoice::kind, DocKind::invoice),
        optional("number", &Invoice::number),
        optional("source_id", &Invoice::source_id),
        required("relation_id", &Invoice::relation_id),
        required("issue_date", &Invoice::issue_date),
        optional("due_date", &Invoice::due_date),
        defaulted("currency", &Invoice::currency, default_currency_code),
        optional("reference", &Invoice::reference),
        optional("notes", &Invoice::notes),
        defaulted("status", &Invoice::status, InvoiceStatus::draft),
        defaulted("prices_include_vat", &Invoice::prices_include_vat, false),
        required("lines", &Invoice::lines),
    };
};

// The body of the totals preview: lines that are not stored anywhere.
struct PreviewBody {
    bool prices_include_vat = false;
    std::vector<InvoiceLine> lines;
};

template <>
struct Record<PreviewBody> {
    static constexpr std::string_view name = "PreviewBody";
    static constexpr auto members = std::tuple{
        defaulted("prices_include_vat", &PreviewBody::prices_include_vat, false),
        defaulted("lines", &PreviewBody::lines),
    };
};

// The sums of one VAT treatment among a document's lines. Written only.
struct TreatmentTotal {
    VatTreatment treatment = VatTreatment::standard;
    Decimal net;
    Decimal vat;
};

template <>
struct Record<TreatmentTotal> {
    static constexpr std::string_view name = "TreatmentTotal";
    static constexpr auto members = std::tuple{
        required("treatment", &TreatmentTotal::treatment),
        required("net", &TreatmentTotal::net),
        required("vat", &TreatmentTotal::vat),
    };
};

// The sums of a document's lines, with one row per treatment in order of first
// occurrence. Written only.
struct Totals {
    Decimal net;
    Decimal vat;
    Decimal gross;
    std::vector<TreatmentTotal> by_treatment;
};

template <>
struct Record<Totals> {
    static constexpr std::string_view name = "Totals";
    static constexpr auto members = std::tuple{
        required("net", &Totals::net),
        required("vat", &Totals::vat),
        required("gross", &Totals::gross),
        required("by_treatment", &Totals::by_treatment),
    };
};

// One element of a `lines` array, in object or array form.

}  // namespace quorvane::records
