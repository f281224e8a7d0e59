/*
 * Moves template dates forward without passing last_stored_date. A date that would go beyond it
 * comes back as none, and advance_next_run then leaves the template untouched.
 */
#include "recurring/next_run_rules.hpp"

#include <algorithm>

namespace quorvane::recurring {

using records::Frequency;

std::optional<Date> one_period_after(Date date, Frequency frequency) {
    if (date > last_stored_date) return std::nullopt;
    const Date next = [&] {
        switch (frequency) {
            case Frequency::weekly: return add_days(date, 7);
            case Frequency::quarterly: return add_months_clamped(date, 3);
            case Frequency::yearly: return add_months_clamped(date, 12);
            // Monthly leaves the switch for the shared return below, which also gives the lambda a
            // result for a value outside the enumeration.
            case Frequency::monthly: break;
        }
        return add_months_clamped(date, 1);
    }();
    if (next > last_stored_date) return std::nullopt;
    return next;
}

bool advance_next_run(records::RecurringTemplate& tpl) {
    auto next = one_period_after(tpl.next_run, tpl.frequency);
    if (!next) return false;
    tpl.next_run = *next;
    return true;
}

bool stays_active(const records::RecurringTemplate& tpl) { return !tpl.end_date || tpl.next_run <= *tpl.end_date; }

std::optional<Date> due_date_after(Date issue, std::int64_t payment_term_days) {
    if (issue > last_stored_date) return std::nullopt;
    const std::int64_t days = std::max<std::int64_t>(payment_term_days, 0);
    // Compared before adding, so a huge term never reaches the date arithmetic. From 9999-12-30
    // one day is left: a term of 1 passes, 2 gives none.
    if (days > days_between(issue, last_stored_date)) return std::nullopt;
    return add_days(issue, days);
}

}  // namespace quorvane::recurring
