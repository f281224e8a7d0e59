#pragma once
// The covering text of a document e-mail: subject, body and attachment name in
// the customer's language (English for `en`, Dutch for every other language).
//
//   auto text = document_email_text(DocKind::invoice, DocLang::nl, "2025-0001", "Jansen");
//   // text.subject == "Factuur 2025-0001", text.file_name == "factuur-2025-0001.pdf"
#include <string>
#include <string_view>

#include "records/enumerations.hpp"

namespace quorvane::documents {

struct DocumentEmailText {
    std::string subject;
    std::string body;  // no line feed after the closing words
    std::string file_name;
};

DocumentEmailText document_email_text(records::DocKind kind, records::DocLang lang, std::string_view number,
                                      std::string_view recipient_name);

}  // namespace quorvane::documents
