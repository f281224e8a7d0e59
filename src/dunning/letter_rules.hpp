#pragma once
// The values of a dunning letter's placeholders ({klant}, {openstaand}, ...),
// made from the figures of one dunning computation.
//
//   auto vars = dunning_letter_vars({invoice, relation, 40, figures, level, DocLang::nl});
//   vars.at("openstaand");                                      // "€ 1.210,00"
//
// Amounts are written with the invoice's currency: "€ " and the document money
// notation for EUR, the currency code and two blanks otherwise ("USD  12,00"),
// as the amount table of the letter itself writes them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/decimal.hpp"
#include "dunning/text_rules.hpp"
#include "records/document_records.hpp"
#include "records/dunning_records.hpp"
#include "records/relation_records.hpp"

namespace quorvane::dunning {

// The four amounts of a letter.
struct LetterFigures {
    Decimal outstanding;
    Decimal costs;
    Decimal interest;
    Decimal total;
};

struct LetterInput {
    const records::Invoice& invoice;
    const std::optional<records::Relation>& relation;  // none: the customer was not found
    std::int64_t days_overdue;
    const LetterFigures& figures;
    const records::DunningLevel& level;
    records::DocLang lang;
};

// An amount as letters write it for `currency`: "€ 1.234,50" for exactly "EUR",
// else the code, a blank, then " " and the amount ("USD  1.234,50").
std::string letter_money(std::string_view currency, const Decimal& amount);

// The eleven placeholder values. `kosten_zin` is empty when costs and interest
// together are not above 0, else one sentence of `lang` with a blank in front.
LetterVars dunning_letter_vars(const LetterInput& input);

}  // namespace quorvane::dunning
