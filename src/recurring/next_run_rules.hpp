#pragma once
// The calendar of a recurring template: its next run one period on, whether it
// stays active, and the due date of an invoice made from it.
//
//   advance_next_run(tpl);                        // 2025-01-31 monthly -> 2025-02-28
//   due_date_after(today, tpl.payment_term_days);  // none past 9999-12-31
//
// Pure date arithmetic: no clock, no storage.
#include <cstdint>
#include <optional>

#include "common/dates.hpp"
#include "records/enumerations.hpp"
#include "recurring/recurring_records.hpp"

namespace quorvane::recurring {

// The last date a template or its invoice may carry: a four-digit year keeps the
// stored "%Y-%m-%d" texts in calendar order, which the due query relies on.
inline constexpr Date last_stored_date{9999, 12, 31};

// `date` one period later: 7 days, or 1, 3 or 12 calendar months with the day
// clamped to the end of a shorter month. None past last_stored_date.
std::optional<Date> one_period_after(Date date, records::Frequency frequency);

// Moves `next_run` on by one period from its stored value and changes nothing
// else. False, and the template unchanged, when that lies past last_stored_date.
bool advance_next_run(records::RecurringTemplate& tpl);

// Whether a template with this `next_run` still takes part in runs: it has no
// end date, or the next run is on or before it.
bool stays_active(const records::RecurringTemplate& tpl);

// `issue` plus the payment term in days, a negative term counting as 0; none
// past last_stored_date.
std::optional<Date> due_date_after(Date issue, std::int64_t payment_term_days);

}  // namespace quorvane::recurring
