/*
 * Works out the dunning of one invoice in memory, with no storage call and no state kept between
 * calls. Control runs from the due date and the gross amount, through the choice of a level,
 * automatic or by ordinal, to `invoice_dunning`, which adds up the figures and fills in the letter
 * texts. Refusals come back as errors, while a level that is not found is an empty optional, so
 * the caller has to name that failure itself.
 */
#include "dunning/state_rules.hpp"

#include <algorithm>
#include <limits>

#include "common/try.hpp"
#include "dunning/letter_text_rules.hpp"
#include "dunning/level_rules.hpp"
#include "dunning/rules.hpp"
#include "invoicing/amount_rules.hpp"

namespace quorvane::dunning {

using records::DunningLevel;

std::expected<Date, std::string_view> dunnable_due_date(const records::Invoice& invoice) {
    if (invoice.kind != records::DocKind::invoice) return std::unexpected(only_invoice);
    if (!invoice.number) return std::unexpected(not_finalized);
    return require_due_date(invoice.due_date);
}

std::expected<Date, std::string_view> require_due_date(const std::optional<Date>& due_date) {
    if (!due_date) return std::unexpected(no_due_date);
    return *due_date;
}

std::expected<Decimal, invoicing::InvoiceError> gross_amount(const records::Invoice& invoice) {
    QV_TRY(const auto totals, invoicing::compute_totals(invoice.lines, invoice.prices_include_vat));
    return totals.gross;
}

namespace {

// How many days longer a level waits after the due date than the sent one did.
std::int64_t pause_after(const std::vector<DunningLevel>& levels, const DunningLevel& level, std::int64_t sent) {
    // With levels of 14 and 30 days the pause is 16 days; if the 14-day level has left the ladder,
    // it is the full 30.
    const auto found = std::ranges::find(levels, sent, &DunningLevel::ordinal);
    const std::int64_t sent_days = found == levels.end() ? 0 : found->days_after_due;
    std::int64_t pause = 0;
    // The difference overflows only when one count is negative and the other is not, so the sign
    // of `sent_days` tells which end was passed: below zero the pause becomes the longest
    // possible, otherwise the shortest.
    if (__builtin_sub_overflow(level.days_after_due, sent_days, &pause))
        return sent_days < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return pause;
}

bool pause_passed(const std::vector<DunningLevel>& levels, const DunningLevel& level,
                  const std::optional<SentLevel>& sent) {
    // Without a readable date for the last letter, the days overdue alone decide.
    if (!sent || !sent->days_ago) return true;
    return *sent->days_ago >= pause_after(levels, level, sent->ordinal);
}

}  // namespace

// With level 1 at 14 days and level 2 at 30, a first letter sent on day 20 is only 10 days old on
// day 30, short of the pause of 16, so level 2 is chosen from day 36 on.
std::optional<DunningLevel> select_dunning_level(const std::vector<DunningLevel>& levels,
                                                 const std::optional<SentLevel>& sent, std::int64_t days_overdue) {
    // A level with ordinal 0 or below is therefore never chosen automatically.
    const std::int64_t threshold = sent ? sent->ordinal : 0;
    const DunningLevel* chosen = nullptr;
    for (const auto& level : levels) {
        const bool candidate = level.active && level.ordinal > threshold && level.days_after_due <= days_overdue &&
                               pause_passed(levels, level, sent);
        // The strict comparison keeps the first of equal ordinals, and the scan does not need
        // `levels` to be sorted.
        if (candidate && (!chosen || level.ordinal < chosen->ordinal)) chosen = &level;
    }
    if (!chosen) return std::nullopt;
    return *chosen;
}

// Time and offset are cut off before parsing, so a letter of late evening is one day old the next
// morning. A text without a separator is parsed whole.
std::optional<std::int64_t> days_since_letter(std::string_view sent_at, Date today) {
    const auto date = parse_date(sent_at.substr(0, sent_at.find_first_of("T ")));
    if (!date) return std::nullopt;
    return days_between(*date, today);
}

std::optional<DunningLevel> requested_level(const std::vector<DunningLevel>& levels, std::int64_t ordinal) {
    auto found = std::ranges::find(levels, ordinal, &DunningLevel::ordinal);
    if (found == levels.end()) return std::nullopt;
    return *found;
}

std::string letter_segment(const std::optional<records::Relation>& relation) {
    return relation ? relation->segment : records::default_segment();
}

std::expected<InvoiceDunning, std::string_view> invoice_dunning(const DunningInput& input) {
    QV_TRY(const auto charged, level_costs(input.level, input.outstanding, input.days_overdue));
    // The sums are taken one at a time so that each overflow gets its own key. For 100.00 open,
    // 40.00 costs and 2.50 interest they give 140.00, then 142.50.
    const auto with_costs = input.outstanding.add(charged.costs);
    if (!with_costs) return std::unexpected(invalid_amount);
    const auto total = with_costs->add(charged.interest);
    if (!total) return std::unexpected(invalid_rate);

    // `input` holds references; the state takes copies, so it can outlive the caller's records.
    // Subject and body stay empty until the figures they quote are in place.
    InvoiceDunning state{.invoice = input.invoice,
                         .relation = input.relation,
                         .segment = letter_segment(input.relation),
                         .lang = input.relation ? input.relation->lang : records::DocLang::nl,
                         .level = input.level,
                         .days_overdue = input.days_overdue,
                         .outstanding = input.outstanding,
                         .costs = charged.costs,
                         .interest = charged.interest,
                         .total = *total,
                         .subject = {},
                         .body = {}};
    const LetterFigures figures{state.outstanding, state.costs, state.interest, state.total};
    // Subject and body are filled from this one set of values, so they cannot quote different
    // amounts.
    const auto vars =
        dunning_letter_vars({state.invoice, state.relation, state.days_overdue, figures, state.level, state.lang});
    const auto text = dunning_text_for(input.stored_text, state.lang, state.level.name);
    state.subject = render_dunning_text(text.subject, vars);
    state.body = render_dunning_text(text.body, vars);
    return state;
}

}  // namespace quorvane::dunning
