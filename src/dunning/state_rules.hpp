#pragma once
// The dunning state of one invoice, as pure steps: whether it may be dunned,
// its open amount, the level that applies, and the finished letter figures and
// texts. The dunning service reads what these steps need and calls them in order.
//
//   QV_TRY(Date due, dunnable_due_date(invoice));                 // or an error key
//   auto level = select_dunning_level(levels, sent, days);        // the automatic choice
//   QV_TRY(auto state, invoice_dunning({invoice, relation, *level, days, open, stored_text}));
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/dates.hpp"
#include "common/decimal.hpp"
#include "invoicing/error_rules.hpp"
#include "records/document_records.hpp"
#include "dunning/dunning_records.hpp"
#include "records/error_catalogue.hpp"
#include "records/relation_records.hpp"

namespace quorvane::dunning {

inline constexpr std::string_view only_invoice = records::error_keys::dunning_only_invoice;
inline constexpr std::string_view not_finalized = records::error_keys::dunning_not_finalized;
inline constexpr std::string_view no_due_date = records::error_keys::dunning_no_due_date;
inline constexpr std::string_view not_open = records::error_keys::dunning_not_open;
inline constexpr std::string_view nothing_due = records::error_keys::dunning_nothing_due;

// The text cell that stands for every segment of a level.
inline constexpr std::string_view any_segment = "*";

// Everything a letter, its log entry and the API replies need of one invoice.
struct InvoiceDunning {
    records::Invoice invoice;
    std::optional<records::Relation> relation;  // none: no such customer in the company
    std::string segment;                        // the relation's as stored, else a new relation's
    records::DocLang lang = records::DocLang::nl;
    records::DunningLevel level;
    std::int64_t days_overdue = 0;  // 0 on the due date, negative before it
    Decimal outstanding;            // always above 0
    Decimal costs;
    Decimal interest;
    Decimal total;  // outstanding + costs + interest, exact
    std::string subject;
    std::string body;
};

// The due date of an invoice that may be dunned; the key of the first check it
// fails otherwise: kind invoice, then a number, then a due date.
std::expected<Date, std::string_view> dunnable_due_date(const records::Invoice& invoice);

// The due date, or "error.dunning.no_due_date".
std::expected<Date, std::string_view> require_due_date(const std::optional<Date>& due_date);

// The invoice's gross total, by the one amounts computation; the first line that
// does not compute is the error.
std::expected<Decimal, invoicing::InvoiceError> gross_amount(const records::Invoice& invoice);

// The highest level an invoice has had a letter of, and how many days ago (by
// the local date) the latest letter of that level went out; none when its
// logged time does not start with a date.
struct SentLevel {
    std::int64_t ordinal = 0;
    std::optional<std::int64_t> days_ago;
};

// The automatic choice: the active level with the lowest ordinal above the one
// sent (0 when none was sent) that is due; of equal ordinals the first in
// `levels`. None when no level is due. A level is due once the invoice is its
// days overdue and, after a letter, once the letter is as many days old as this
// level waits longer than the sent one (an ordinal no longer on the ladder
// waited 0 days), so the ladder is climbed at the pace its days set.
std::optional<records::DunningLevel> select_dunning_level(const std::vector<records::DunningLevel>& levels,
                                                          const std::optional<SentLevel>& sent,
                                                          std::int64_t days_overdue);

// Days from the local date a letter was logged at ("2025-03-01T10:00:00+01:00",
// or the database's "2025-03-01 10:00:00") to `today`; none when the text does
// not start with a date.
std::optional<std::int64_t> days_since_letter(std::string_view sent_at, Date today);

// The first level with that ordinal, whatever its state; none when there is none.
std::optional<records::DunningLevel> requested_level(const std::vector<records::DunningLevel>& levels,
                                                     std::int64_t ordinal);

// What the letter of one level is made from.
struct DunningInput {
    const records::Invoice& invoice;
    const std::optional<records::Relation>& relation;
    const records::DunningLevel& level;
    std::int64_t days_overdue;
    const Decimal& outstanding;
    // The stored text of the level for the customer's segment, else for "*".
    const std::optional<records::DunningText>& stored_text;
};

// The segment whose texts a customer's letters use: the relation's as stored,
// without one a new relation's (records::default_segment).
std::string letter_segment(const std::optional<records::Relation>& relation);

// The complete state: costs and interest of the level, the total, the language,
// and the subject and body with their placeholders filled in. Costs, interest
// or a total out of range are refused as level_costs says: the costs with
// "error.dunning.invalid_amount", the interest with "error.dunning.invalid_rate".
std::expected<InvoiceDunning, std::string_view> invoice_dunning(const DunningInput& input);

}  // namespace quorvane::dunning
