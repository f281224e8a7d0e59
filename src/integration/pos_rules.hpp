#pragma once
// The rules of till transactions: the business day, the references of a day
// close and of a register, the check of a pushed line, and how open lines
// become the lines of the day-close invoice.
//
//   const auto day = business_day(body.business_day, today_local());
//   day_close_reference("1", "2026-03-02");   // "pos-close-1-2026-03-02"
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/dates.hpp"
#include "common/decimal.hpp"
#include "integration/integration_records.hpp"
#include "records/document_records.hpp"
#include "records/relation_records.hpp"

namespace quorvane::integration {

// One open till line, each field exactly as stored.
struct PosLine {
    std::string external_ref;  // the receipt id
    std::string description;
    std::string quantity;
    std::string unit_price;
    std::string vat;
};

// The given day when it holds anything but white space, exactly as given; else
// `today` as YYYY-MM-DD.
std::string business_day(const std::optional<std::string>& given, Date today);

// "pos-close-" + register + "-" + day: the reference that marks the day closed.
std::string day_close_reference(std::string_view register_, std::string_view day);
// "pos-register-" + register: the reference of the register's relation.
std::string register_reference(std::string_view register_);

// The treatment a stored VAT text stands for: the treatment of that exact text,
// standard for any other.
records::VatTreatment pos_vat(std::string_view text);

// The VAT text to store: "standard" when absent or blank, else the text as
// given, which must be a treatment's own text ("error.invoice.invalid_vat").
std::expected<std::string, std::string_view> pos_vat_text(const std::optional<std::string>& given);

// The invoice line of the open line at `position` (from 0).
records::InvoiceLine pos_line_to_invoice_line(std::size_t position, const PosLine& line);
std::vector<records::InvoiceLine> pos_invoice_lines(const std::vector<PosLine>& lines);

// The line a push stores, checked: a quantity or unit price that does not read
// as a decimal, or whose amounts reach the amount limit, is refused with the
// document line's key, an unknown VAT text with "error.invoice.invalid_vat".
// `register_` and `external_ref` are trimmed.
std::expected<PosLine, std::string_view> pushed_pos_line(const records::PosTxBody& body, std::string external_ref);

// Whether a day of these lines (the open ones with a pushed one) can be closed
// either way: the amounts of its invoice, with VAT added on top of the prices
// and with prices that include it, all stay below the amount limit; else the
// document line's key ("error.invoice.invalid_price" for a total that reaches
// the limit). VAT on top gives the larger totals; prices that include VAT matter
// only where lines of opposite signs and treatments offset each other.
std::expected<void, std::string_view> closable_day(const std::vector<PosLine>& lines);

// At most what a line adds to any amount of its day's invoice, either way the
// day is closed: |net| + |VAT| of the line with VAT on top of its price plus the
// same with a price that includes VAT. None when the line's amounts do not
// compute below the amount limit either way.
std::optional<Decimal> line_bound(const PosLine& line);

// The lines' bounds added up: every total and every row of the day's invoice,
// either way, lies within it, so a day whose bound is below the amount limit is
// closable (closable_day) without adding up its lines. None when a line has no
// bound or the sum leaves the decimal range.
std::optional<Decimal> day_bound(const std::vector<PosLine>& lines);

// The relation that stands for a register ("Kassa " + register, a consumer in NL).
records::Relation register_relation(const std::string& company_id, std::string_view register_);

// The day-close invoice of `lines` (not empty), dated the business day when it
// reads as a date, else `today`.
records::Invoice day_close_invoice(const std::string& company_id, std::string_view register_, std::string_view day,
                                   std::string relation_id, const std::vector<PosLine>& lines, bool prices_include_vat,
                                   Date today);

}  // namespace quorvane::integration
