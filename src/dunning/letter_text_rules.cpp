/*
 * Produces the words of a dunning letter in two stages. First a subject and body are chosen, from
 * the company's stored cell or the built-in text, with their placeholders still in them; then
 * render_dunning_text fills these in from the values that dunning_letter_vars makes. The built-in
 * tables are indexed by the language's numeric value, so their entries must keep the order of
 * DocLang.
 */
#include "dunning/letter_text_rules.hpp"

#include <array>

#include "common/dates.hpp"
#include "common/white_space.hpp"
#include "documents/layout_rules.hpp"
#include "documents/money_rules.hpp"

namespace quorvane::dunning {
namespace {

using records::DocLang;

struct BuiltInText {
    std::string_view subject_start;  // followed by the level name and ")"
    std::string_view body;
};

// {kosten_zin} follows the full stop without a blank because the sentence brings its own; when
// there are no costs, no stray blank is left.
constexpr std::array<BuiltInText, 4> built_in_texts{{
    {"Herinnering: factuur {factuurnummer} (",
     "Beste {klant},\n\n"
     "Uit onze administratie blijkt dat factuur {factuurnummer} van {factuurdatum}, met vervaldatum "
     "{vervaldatum}, nog openstaat. Het openstaande bedrag is {openstaand}.{kosten_zin}\n\n"
     "Wij verzoeken u vriendelijk {totaal} over te maken op onze rekening. Mocht uw betaling en dit bericht "
     "elkaar gekruist hebben, dan kunt u deze als niet verzonden beschouwen.\n\n"
     "Met vriendelijke groet"},
    {"Reminder: invoice {factuurnummer} (",
     "Dear {klant},\n\n"
     "Our records show that invoice {factuurnummer} of {factuurdatum}, due on {vervaldatum}, is still open. The "
     "outstanding amount is {openstaand}.{kosten_zin}\n\n"
     "Please transfer {totaal} to our account. If your payment and this message have crossed, please disregard "
     "it.\n\n"
     "Kind regards"},
    {"Erinnerung: Rechnung {factuurnummer} (",
     "Sehr geehrte/r {klant},\n\n"
     "unsere Unterlagen zeigen, dass die Rechnung {factuurnummer} vom {factuurdatum}, f\u00e4llig am "
     "{vervaldatum}, noch offen ist. Der offene Betrag betr\u00e4gt {openstaand}.{kosten_zin}\n\n"
     "Bitte \u00fcberweisen Sie {totaal} auf unser Konto. Sollte sich Ihre Zahlung mit dieser Nachricht "
     "\u00fcberschnitten haben, betrachten Sie sie als gegenstandslos.\n\n"
     "Mit freundlichen Gr\u00fc\u00dfen"},
    {"Rappel : facture {factuurnummer} (",
     "Madame, Monsieur {klant},\n\n"
     "Selon nos informations, la facture {factuurnummer} du {factuurdatum}, \u00e9chue le {vervaldatum}, reste "
     "impay\u00e9e. Le montant d\u00fb est de {openstaand}.{kosten_zin}\n\n"
     "Nous vous prions de bien vouloir virer {totaal} sur notre compte. Si votre paiement a crois\u00e9 ce "
     "courrier, veuillez ne pas en tenir compte.\n\n"
     "Cordialement"},
}};

// Each holds "{}" where the sum of costs and interest goes.
constexpr std::array<std::string_view, 4> costs_sentences{
    " Daarnaast brengen wij {} aan kosten in rekening.",
    " In addition we charge {} in costs.",
    " Zus\u00e4tzlich berechnen wir {} an Kosten.",
    " Nous facturons en outre {} de frais.",
};

// Costs and interest appear as one amount: 40.00 and 2.50 in EUR become " Zusätzlich berechnen wir
// € 42,50 an Kosten."
std::string costs_sentence(const LetterInput& input) {
    const auto sum = input.figures.costs.add(input.figures.interest);
    // A sum that is out of range leaves the sentence out, just as zero or a negative sum does.
    if (!sum || *sum <= Decimal::zero()) return "";
    const std::string_view sentence = costs_sentences[static_cast<std::size_t>(input.lang)];
    const auto at = sentence.find("{}");
    // The 2 skips the "{}" marker, which every sentence in the table must therefore contain.
    return std::string(sentence.substr(0, at)) + letter_money(input.invoice.currency, *sum) +
           std::string(sentence.substr(at + 2));
}

}  // namespace

// The subject still holds {factuurnummer}, as in "Reminder: invoice {factuurnummer} (Aanmaning)",
// so it has to be rendered before use. The level name becomes part of that template, and a
// placeholder written in it is filled in too.
LetterText default_dunning_texts(DocLang lang, std::string_view level_name) {
    const auto& text = built_in_texts[static_cast<std::size_t>(lang)];
    std::string subject(text.subject_start);
    subject += level_name;
    subject += ")";
    return {std::move(subject), std::string(text.body)};
}

// Starts from the built-in text and overrides field by field, so a cell with a blank subject and a
// filled body gives the built-in subject above the company's own body.
LetterText dunning_text_for(const std::optional<records::DunningText>& stored, DocLang lang,
                            std::string_view level_name) {
    LetterText text = default_dunning_texts(lang, level_name);
    if (!stored) return text;
    if (!is_blank(stored->subject)) text.subject = stored->subject;
    if (!is_blank(stored->body)) text.body = stored->body;
    return text;
}

// The view shrinks from the front while the result grows separately. Values go straight to the
// result, so braces in a customer's name are not taken for placeholders.
std::string render_dunning_text(std::string_view text, const LetterVars& vars) {
    std::string out;
    out.reserve(text.size());
    while (true) {
        const auto open = text.find('{');
        if (open == std::string_view::npos) break;
        out += text.substr(0, open);
        const auto close = text.find('}', open + 1);
        if (close == std::string_view::npos) {
            // The part before the brace is already in the result; dropping it here keeps the final
            // append from writing it twice, while the brace itself is kept.
            text.remove_prefix(open);
            break;
        }
        // The name runs from the first "{" to the next "}". In "{a{klant}" it is "a{klant", which
        // is unknown, so the whole piece is copied and the inner placeholder is not filled.
        const std::string name(text.substr(open + 1, close - open - 1));
        // A known name with an empty value disappears from the text; an unknown one stays visible
        // with its braces.
        if (auto value = vars.find(name); value != vars.end())
            out += value->second;
        else
            out += text.substr(open, close - open + 1);
        // For "Beste {klant}," the braces are at 6 and 12, so 13 characters go and "," remains.
        text.remove_prefix(close + 1);
    }
    out += text;
    return out;
}

// The blank added here comes on top of the one that ends a currency code's prefix, hence two
// blanks after "USD" and one after "€".
std::string letter_money(std::string_view currency, const Decimal& amount) {
    return documents::currency_prefix(currency) + " " + documents::format_money(amount);
}

// Tolerates incomplete records: the relation's id replaces a customer that was not found, and a
// missing invoice number or due date gives an empty value, so the placeholder vanishes instead of
// staying in the letter.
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
