/*
 * Turns the dunning state of one invoice and the company's letterhead into the input of either
 * renderer, without I/O. Both paths take the addressee from letter_recipient and copy the amounts
 * already computed in the state. The built-in path keeps them as Decimal; the engine path first
 * turns them into text, then nodl_letter_data builds the JSON from that text and leaves out
 * optional keys that have nothing to show.
 */
#include "dunning/letter_document_rules.hpp"

#include "common/dates.hpp"
#include "common/white_space.hpp"

namespace quorvane::dunning {

namespace {

// The separator goes between parts only, so one part comes back unchanged and an empty list gives
// "".
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

std::string date_or_empty(const std::optional<Date>& date) { return date ? format_date(*date) : std::string(); }

// Text that does not parse as a decimal counts as not above zero, so it hides the amount instead
// of failing the letter.
bool above_zero(std::string_view text) {
    auto value = Decimal::parse(trim_white_space(text));
    return value && *value > Decimal::zero();
}

}  // namespace

LetterRecipient letter_recipient(const InvoiceDunning& state) {
    if (!state.relation) return {state.invoice.relation_id, {}};
    const records::Relation& relation = *state.relation;
    LetterRecipient recipient{relation.name, {}};
    if (!is_blank(relation.street)) recipient.lines.push_back(relation.street);
    // Trimming the joined text covers a missing half: an empty postal code with "Utrecht" gives
    // "Utrecht", and two empty parts give "", which adds no line.
    const std::string place(trim_white_space(relation.postal_code + " " + relation.city));
    if (!place.empty()) recipient.lines.push_back(place);
    return recipient;
}

std::string letter_file_name(const records::Invoice& invoice) {
    return "aanmaning-" + invoice.number.value_or("") + ".pdf";
}

LetterPdfInput letter_pdf_input(const InvoiceDunning& state, const documents::CompanyLetterhead& letterhead,
                                std::string today) {
    auto recipient = letter_recipient(state);
    return LetterPdfInput{
        .company_name = letterhead.name,
        .company_lines = letterhead.lines,
        .recipient_name = std::move(recipient.name),
        .recipient_lines = std::move(recipient.lines),
        .date = std::move(today),
        .subject = state.subject,
        .body = state.body,
        .invoice_number = state.invoice.number.value_or(""),
        .invoice_date = format_date(state.invoice.issue_date),
        .due_date = date_or_empty(state.invoice.due_date),
        .currency = state.invoice.currency,
        .outstanding = state.outstanding,
        .costs = state.costs,
        .interest = state.interest,
        .total = state.total,
        .lang = state.lang,
    };
}

// The company name becomes the first sender line. Sender lines are joined by line feeds, address
// lines by ", "; a recipient without lines gives no address at all rather than an empty one.
LetterDataInput letter_engine_input(const InvoiceDunning& state, const documents::CompanyLetterhead& letterhead,
                                    std::string iban, std::string today) {
    auto recipient = letter_recipient(state);
    std::vector<std::string> sender{letterhead.name};
    sender.insert(sender.end(), letterhead.lines.begin(), letterhead.lines.end());
    return LetterDataInput{
        .sender = joined(sender, "\n"),
        .subject = state.subject,
        .recipient_name = std::move(recipient.name),
        .address = recipient.lines.empty() ? std::nullopt : std::optional<std::string>(joined(recipient.lines, ", ")),
        .letter_date = std::move(today),
        .invoice_number = state.invoice.number.value_or(""),
        .invoice_date = format_date(state.invoice.issue_date),
        .due_date = date_or_empty(state.invoice.due_date),
        .iban = std::move(iban),
        .body = state.body,
        .outstanding = state.outstanding.to_string(),
        .costs = state.costs.to_string(),
        .interest = state.interest.to_string(),
        .total = state.total.to_string(),
    };
}

std::vector<std::string> letter_paragraphs(std::string_view body) {
    std::vector<std::string> paragraphs;
    std::size_t start = 0;
    // `start` equals the size when the body is empty or ends in "\n\n"; substr still accepts that
    // position and gives an empty piece, which is dropped.
    while (start <= body.size()) {
        // With "a\n\n\nb" the break is found at 1 and the next piece starts at 3 as "\nb"; its
        // line feed becomes a blank and is trimmed, leaving "a" and "b".
        const std::size_t end = body.find("\n\n", start);
        const std::string_view piece = body.substr(start, end == std::string_view::npos ? body.npos : end - start);
        std::string text(piece);
        for (char& c : text)
            if (c == '\n') c = ' ';
        const std::string_view trimmed = trim_white_space(text);
        if (!trimmed.empty()) paragraphs.emplace_back(trimmed);
        // Must come before the step below: npos + 2 wraps round to 1 and the loop would start
        // over.
        if (end == std::string_view::npos) break;
        start = end + 2;
    }
    return paragraphs;
}

// The keys set unconditionally are present even when their text is empty; the later ones appear
// only when they have content, so a template can test for the key.
nlohmann::json nodl_letter_data(const LetterDataInput& letter) {
    nlohmann::json paragraphs = nlohmann::json::array();
    for (auto& text : letter_paragraphs(letter.body)) paragraphs.push_back({{"tekst", std::move(text)}});
    nlohmann::json data = nlohmann::json::object();
    data["onderwerp"] = letter.subject;
    data["klant"] = letter.recipient_name;
    data["datum"] = letter.letter_date;
    data["factuurnummer"] = letter.invoice_number;
    data["openstaand"] = letter.outstanding;
    data["totaal"] = letter.total;
    data["alineas"] = std::move(paragraphs);
    // The sender is written trimmed; for the other optional texts blankness only decides whether
    // the key appears, and the value goes in as it stands.
    if (!is_blank(letter.sender)) data["afzender"] = std::string(trim_white_space(letter.sender));
    if (letter.address && !is_blank(*letter.address)) data["adres"] = *letter.address;
    if (!is_blank(letter.invoice_date)) data["factuurdatum"] = letter.invoice_date;
    if (!is_blank(letter.due_date)) data["vervaldatum"] = letter.due_date;
    if (letter.iban && !is_blank(*letter.iban)) data["iban"] = *letter.iban;
    // Costs of "0.00" leave "kosten" out, while "12.50" is written as that same text; "totaal" is
    // not recomputed from these parts.
    if (above_zero(letter.costs)) data["kosten"] = letter.costs;
    if (above_zero(letter.interest)) data["rente"] = letter.interest;
    return data;
}

}  // namespace quorvane::dunning
