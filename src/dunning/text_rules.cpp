/*
 * Supplies the subject and body of a dunning letter and fills in their placeholders.
 * default_dunning_texts builds both from a constant table, and dunning_text_for starts from that
 * result and lays the stored fields over it. Both give texts that still hold their "{name}" marks,
 * so render_dunning_text has to run afterwards, once for each text. No state is kept between
 * calls.
 */
#include "dunning/text_rules.hpp"

#include <array>

#include "common/white_space.hpp"

namespace quorvane::dunning {
namespace {

using records::DocLang;

struct BuiltInText {
    std::string_view subject_start;  // followed by the level name and ")"
    std::string_view body;
};

// Indexed by the numeric value of DocLang, so the rows must stand in the order of its enumerators.
// {kosten_zin} directly follows a full stop, so a value that is not empty has to bring its own
// leading space.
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

}  // namespace

LetterText default_dunning_texts(DocLang lang, std::string_view level_name) {
    const auto& text = built_in_texts[static_cast<std::size_t>(lang)];
    // With "Aanmaning" the English row gives "Reminder: invoice {factuurnummer} (Aanmaning)". The
    // level name goes in before rendering, so a placeholder inside it is filled in as well.
    std::string subject(text.subject_start);
    subject += level_name;
    subject += ")";
    return {std::move(subject), std::string(text.body)};
}

LetterText dunning_text_for(const std::optional<records::DunningText>& stored, DocLang lang,
                            std::string_view level_name) {
    LetterText text = default_dunning_texts(lang, level_name);
    if (!stored) return text;
    // Each field falls back on its own: a cell with a subject and a blank body gives the stored
    // subject above the built-in body.
    if (!is_blank(stored->subject)) text.subject = stored->subject;
    if (!is_blank(stored->body)) text.body = stored->body;
    return text;
}

std::string render_dunning_text(std::string_view text, const LetterVars& vars) {
    std::string out;
    out.reserve(text.size());
    while (true) {
        const auto open = text.find('{');
        if (open == std::string_view::npos) break;
        out += text.substr(0, open);
        // The name runs to the first "}" even across another "{": "{a{b}" looks up "a{b", not "b".
        const auto close = text.find('}', open + 1);
        if (close == std::string_view::npos) {
            // Drops the plain text already copied, which the append after the loop would otherwise
            // write twice.
            text.remove_prefix(open);
            break;
        }
        // The map's default hash takes no string_view, so the name is copied for the lookup.
        const std::string name(text.substr(open + 1, close - open - 1));
        if (auto value = vars.find(name); value != vars.end())
            out += value->second;
        else
            out += text.substr(open, close - open + 1);
        text.remove_prefix(close + 1);
    }
    out += text;
    return out;
}

}  // namespace quorvane::dunning
