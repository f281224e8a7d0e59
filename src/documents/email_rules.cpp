/*
 * Composes the wording of a document e-mail from the document's kind, the customer's language, the
 * number and the name. The language picks one of two word tables and the matching body template,
 * and the kind picks the row within the table. The result is plain text; nothing is sent or looked
 * up here.
 */
#include "documents/email_rules.hpp"

#include <fmt/format.h>

namespace quorvane::documents {
namespace {

// The views point at string literals, which live as long as the program, so the struct can be
// returned by value.
struct KindWords {
    std::string_view label;      // starts the subject
    std::string_view in_body;    // the label as the body's sentence uses it
    std::string_view file_form;  // starts the attachment's name
};

KindWords english_words(records::DocKind kind) {
    switch (kind) {
        case records::DocKind::quote:
            return {"Quote", "quote", "quote"};
        case records::DocKind::order:
            return {"Order", "order", "order"};
        case records::DocKind::credit_note:
            return {"Credit note", "credit note", "credit-note"};
        // Invoice leaves the switch for the return below, which also serves a value outside the
        // enumeration. Without a default label, a compiler that checks switches can point out a
        // kind that was added later.
        case records::DocKind::invoice:
            break;
    }
    return {"Invoice", "invoice", "invoice"};
}

KindWords dutch_words(records::DocKind kind) {
    switch (kind) {
        case records::DocKind::quote:
            return {"Offerte", "offerte", "offerte"};
        case records::DocKind::order:
            return {"Opdrachtbevestiging", "opdrachtbevestiging", "opdrachtbevestiging"};
        case records::DocKind::credit_note:
            return {"Creditnota", "creditnota", "creditnota"};
        case records::DocKind::invoice:
            break;
    }
    return {"Factuur", "factuur", "factuur"};
}

}  // namespace

DocumentEmailText document_email_text(records::DocKind kind, records::DocLang lang, std::string_view number,
                                      std::string_view recipient_name) {
    const bool english = lang == records::DocLang::en;
    const KindWords words = english ? english_words(kind) : dutch_words(kind);
    // The template is chosen at run time, so fmt::runtime is needed and the compile-time check of
    // the format is lost. Both templates must keep their three placeholders in the order name,
    // word, number.
    const auto body = english ? "Dear {},\n\nPlease find {} {} attached.\n\nKind regards"
                              : "Beste {},\n\nHierbij {} {} als bijlage.\n\nMet vriendelijke groet";
    return DocumentEmailText{
        .subject = fmt::format("{} {}", words.label, number),
        .body = fmt::format(fmt::runtime(body), recipient_name, words.in_body, number),
        .file_name = fmt::format("{}-{}.pdf", words.file_form, number),
    };
}

}  // namespace quorvane::documents
