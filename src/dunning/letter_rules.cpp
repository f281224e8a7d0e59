/*
 * Turns the figures, invoice, customer and level of one dunning computation into the texts that
 * replace a letter's placeholders. Every amount goes through letter_money, so the values share one
 * notation, including the sum inside the costs sentence.
 */
#include "dunning/letter_rules.hpp"

#include <array>

#include "common/dates.hpp"
#include "documents/layout_rules.hpp"
#include "documents/money_rules.hpp"

namespace quorvane::dunning {
namespace {

// Each holds "{}" where the sum of costs and interest goes.
constexpr std::array<std::string_view, 4> costs_sentences{
    " Daarnaast brengen wij {} aan kosten in rekening.",
    " In addition we charge {} in costs.",
    " Zus\u00e4tzlich berechnen wir {} an Kosten.",
    " Nous facturons en outre {} de frais.",
};

// The language's numeric value is the table index, so the sentences must stay in the order of
// DocLang. Costs of 40.00 and interest of 2.50 in EUR give " In addition we charge € 42,50 in
// costs."
std::string costs_sentence(const LetterInput& input) {
    const auto sum = input.figures.costs.add(input.figures.interest);
    // A sum that cannot be formed is handled like zero: the letter simply has no costs sentence.
    if (!sum || *sum <= Decimal::zero()) return "";
    const std::string_view sentence = costs_sentences[static_cast<std::size_t>(input.lang)];
    const auto at = sentence.find("{}");
    return std::string(sentence.substr(0, at)) + letter_money(input.invoice.currency, *sum) +
           std::string(sentence.substr(at + 2));
}

}  // namespace

std::string letter_money(std::string_view currency, const Decimal& amount) {
    return documents::currency_prefix(currency) + " " + documents::format_money(amount);
}

// The keys are the names written between braces in the texts, so renaming one here leaves that
// placeholder unfilled. Without a relation the customer's id stands in for the name; a missing
// number or due date becomes empty text.
LetterVars dunning_letter_vars(const LetterInput& input) {
    const auto& invoice = input.invoice;
    const auto money = [&](const Decimal& amount) { return letter_money(invoice.currency, amount); };
    return {
        {"klant", input.relation ? input.relation->name : invoice.relation_id},
        {"factuurnummer", invoice.number.value_or("")},
        {"factuurdatum", format_date(invoice.issue_date)},
        {"vervaldatum", invoice.due_date ? format_date(*invoice.due_date) : ""},
        {"dagen_te_laat", std::to_string(input.days_overdue)},
        {"openstaand", money(input.figures.outstanding)},
        {"kosten", money(input.figures.costs)},
        {"rente", money(input.figures.interest)},
        {"totaal", money(input.figures.total)},
        {"niveau", input.level.name},
        {"kosten_zin", costs_sentence(input)},
    };
}

}  // namespace quorvane::dunning
