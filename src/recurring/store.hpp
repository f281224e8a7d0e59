#pragma once
// Recurring templates in table `recurring_templates`, one row per company and
// id, the lines as JSON text (lines_rules.hpp). Every statement on the table is
// one of these functions; each runs on a connection the caller holds, so the
// service decides what shares a transaction.
//
// A row reads leniently: unreadable lines give no lines, an unknown frequency
// gives monthly, an unreadable date gives today's local date.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/dates.hpp"
#include "recurring/recurring_records.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::recurring {

// A due template with the `next_run` text exactly as stored: the text the run
// claims its period with (the decoded date may be a fallback).
struct DueTemplate {
    records::RecurringTemplate tpl;
    std::string stored_next_run;
};

// The company's templates, active or not, by title (byte order).
storage::Result<std::vector<records::RecurringTemplate>> select_templates(storage::Connection& conn,
                                                                          std::string_view company_id);

storage::Result<std::optional<records::RecurringTemplate>> select_template(storage::Connection& conn,
                                                                           std::string_view company_id,
                                                                           std::string_view id);

// Writes the whole template under its company and id: a new row, or every
// column but the creation time of the existing one.
storage::Result<void> upsert_template(storage::Connection& conn, const records::RecurringTemplate& tpl);

// Writes the template as a new row; false, and nothing written, when the
// company already has a template with its id.
storage::Result<bool> insert_new_template(storage::Connection& conn, const records::RecurringTemplate& tpl);

// Deletes the row, if there is one.
storage::Result<void> delete_template_row(storage::Connection& conn, std::string_view company_id, std::string_view id);

// The company's active templates whose next run is on or before `today` and not
// past their end date, earliest next run first.
storage::Result<std::vector<DueTemplate>> select_due_templates(storage::Connection& conn, std::string_view company_id,
                                                               Date today);

// Moves the template to `next_run` / `active` only while it is still active at
// `stored_next_run`: true when this call moved it, false when another run (or an
// edit) got there first.
storage::Result<bool> claim_period(storage::Connection& conn, const records::RecurringTemplate& moved,
                                   std::string_view stored_next_run);

// The next value of the company's "recurring" counter as a template id ("0001").
storage::Result<std::string> next_template_id(storage::Connection& conn, std::string_view company_id);

}  // namespace quorvane::recurring
