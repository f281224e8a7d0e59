#pragma once
// The words of a dunning letter: the built-in subject and body per language, the
// choice between a company's stored cell and the built-in text, the values of
// the placeholders ({klant}, {openstaand}, ...) from one dunning computation,
// and the one-pass filling in of "{name}" placeholders.
//
//   auto [subject, body] = dunning_text_for(stored_cell, DocLang::en, "Aanmaning");
//   auto vars = dunning_letter_vars({invoice, relation, 40, figures, level, DocLang::nl});
//   vars.at("openstaand");                                      // "€ 1.210,00"
//   render_dunning_text("Beste {klant},", {{"klant", "ACME"}});   // "Beste ACME,"
//
// Amounts are written with the invoice's currency: "€ " and the document money
// notation for EUR, the currency code and two blanks otherwise ("USD  12,00"),
// as the amount table of the letter itself writes them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/decimal.hpp"
#include "records/document_records.hpp"
#include "dunning/dunning_records.hpp"
#include "records/enumerations.hpp"
#include "records/relation_records.hpp"

namespace quorvane::dunning {

struct LetterText {
    std::string subject;
    std::string body;
};

// Placeholder name -> the text that replaces it.
using LetterVars = std::unordered_map<std::string, std::string>;

// The built-in subject (with the level's name in it) and body of `lang`.
LetterText default_dunning_texts(records::DocLang lang, std::string_view level_name);

// The stored cell's subject and body where they are not blank (used exactly as
// stored), the built-in text of `lang` for each field that is blank or when
// there is no cell.
LetterText dunning_text_for(const std::optional<records::DunningText>& stored, records::DocLang lang,
                            std::string_view level_name);

// `text` with every "{name}" whose name `vars` holds replaced by its value, in one
// pass from left to right: values are not searched again, unknown names and a
// "{" without a closing "}" stay as written.
std::string render_dunning_text(std::string_view text, const LetterVars& vars);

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
