#include "dunning/letter_document_rules.hpp"

#include "common/white_space.hpp"

namespace quorvane::dunning {

namespace {

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

std::string date_or_empty(const std::optional<Date>& date) { return date ? format_date(*date) : std::string(); }

}  // namespace

LetterRecipient letter_recipient(const InvoiceDunning& state) {
    if (!state.relation) return {state.invoice.relation_id, {}};
    const records::Relation& relation = *state.relation;
    LetterRecipient recipient{relation.name, {}};
    if (!is_blank(relation.street)) recipient.lines.push_back(relation.street);
    const std::string place(trim_white_space(relation.postal_code + " " + relation.city));
    if (!place.empty()) recipient.lines.push_back(place);
    return recipient;
}

documents::DunningPdfInput letter_pdf_input(const InvoiceDunning& state, const documents::CompanyLetterhead& letterhead,
                                            std::string today) {
    auto recipient = letter_recipient(state);
    return documents::DunningPdfInput{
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

documents::LetterDataInput letter_engine_input(const InvoiceDunning& state,
                                               const documents::CompanyLetterhead& letterhead, std::string iban,
                                               std::string today) {
    auto recipient = letter_recipient(state);
    std::vector<std::string> sender{letterhead.name};
    sender.insert(sender.end(), letterhead.lines.begin(), letterhead.lines.end());
    return documents::LetterDataInput{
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

}  // namespace quorvane::dunning
