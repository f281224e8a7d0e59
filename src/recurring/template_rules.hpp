#pragma once
// What a recurring template must hold before it is saved, and the form of the
// ids the server gives new templates.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/dates.hpp"
#include "records/document_records.hpp"
#include "recurring/recurring_records.hpp"

namespace quorvane::recurring {

// The error key of the first check the template fails, in this order: a blank
// relation ("error.invoice.no_relation"), a blank title
// ("error.recurring.title_required"), no lines ("error.invoice.no_lines"), an
// end date before the start date ("error.recurring.end_before_start"), an
// amount of the lines at or beyond the amount limit (the line field's key, as
// invoicing::check_kept_lines gives it). None when it passes. Whether the lines
// read is judged only when an invoice is made.
std::optional<std::string_view> template_fault(const records::RecurringTemplate& tpl);

// Whether the template comes without an id (absent, empty or blank): a new one.
bool is_new_template(const records::RecurringTemplate& tpl);

// A counter value as a template id: at least four digits ("0001", "12345").
std::string template_id_text(std::int64_t counter_value);

// The draft invoice a run makes of the template: its customer, currency, price
// basis, reference, notes and a copy of its lines, issued and due on the dates
// given. The template's title does not go into it.
records::Invoice invoice_from_template(const records::RecurringTemplate& tpl, Date issue_date, Date due_date);

}  // namespace quorvane::recurring
