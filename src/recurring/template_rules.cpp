/*
 * Checks a template before it is saved, forms its id and copies it into a draft invoice. The
 * functions work on their arguments alone and take no connection.
 */
#include "recurring/template_rules.hpp"

#include <fmt/format.h>

#include "common/white_space.hpp"
#include "invoicing/amount_rules.hpp"
#include "records/error_catalogue.hpp"

namespace quorvane::recurring {

std::optional<std::string_view> template_fault(const records::RecurringTemplate& tpl) {
    if (trim_white_space(tpl.relation_id).empty()) return records::error_keys::invoice_no_relation;
    if (trim_white_space(tpl.title).empty()) return records::error_keys::recurring_title_required;
    if (tpl.lines.empty()) return records::error_keys::invoice_no_lines;
    // An end on the start date itself passes; a template without an end date skips the check.
    if (tpl.end_date && *tpl.end_date < tpl.start_date) return records::error_keys::recurring_end_before_start;
    // Comes last, so there is at least one line here, and judges the amounts under the template's
    // own price basis.
    if (auto amounts = invoicing::check_kept_lines(tpl.lines, tpl.prices_include_vat); !amounts)
        return invoicing::error_key(amounts.error());
    return std::nullopt;
}

bool is_new_template(const records::RecurringTemplate& tpl) { return trim_white_space(tpl.id).empty(); }

// Pads but never cuts: 42 gives "0042" and 12345 stays whole, so ids stop sorting by number as
// text after 9999.
std::string template_id_text(std::int64_t counter_value) { return fmt::format("{:04}", counter_value); }

records::Invoice invoice_from_template(const records::RecurringTemplate& tpl, Date issue_date, Date due_date) {
    // Fields not assigned below keep the defaults of a new Invoice.
    records::Invoice invoice;
    invoice.company_id = tpl.company_id;
    invoice.kind = records::DocKind::invoice;
    invoice.relation_id = tpl.relation_id;
    invoice.issue_date = issue_date;
    invoice.due_date = due_date;
    invoice.currency = tpl.currency;
    invoice.reference = tpl.reference;
    invoice.notes = tpl.notes;
    invoice.status = records::InvoiceStatus::draft;
    invoice.prices_include_vat = tpl.prices_include_vat;
    invoice.lines = tpl.lines;
    return invoice;
}

}  // namespace quorvane::recurring
