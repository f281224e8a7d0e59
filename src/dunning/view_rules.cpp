/*
 * Copies the worked-out dunning state of an invoice into the views sent as JSON, calculating
 * nothing itself.
 */
#include "dunning/view_rules.hpp"

namespace quorvane::dunning {

LevelRef level_ref(const records::DunningLevel& level) { return {level.name, level.ordinal}; }

DunningPreview preview_of(const InvoiceDunning& state) {
    // Designated initialisers must follow the declaration order of DunningPreview, so a field
    // moved there moves here too.
    return DunningPreview{
        .body = state.body,
        .customer_email = state.relation ? state.relation->email : std::nullopt,
        .days_overdue = state.days_overdue,
        .fee = state.costs,
        .interest = state.interest,
        .lang = state.lang,
        .level = level_ref(state.level),
        .outstanding = state.outstanding,
        .segment = state.segment,
        .subject = state.subject,
        .total = state.total,
    };
}

}  // namespace quorvane::dunning
