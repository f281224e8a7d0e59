#pragma once
// The pure part of the built-in dunning letter: what it is drawn from, its
// labels in the four document languages, and the wrapping of its text.
//
//   auto lines = wrap_letter_body("Beste klant,\n\nUw factuur ...");  // at most 95 characters a line
//   letter_labels(DocLang::de).total;                                 // "Zu zahlen"
#include <string>
#include <string_view>
#include <vector>

#include "common/decimal.hpp"
#include "records/enumerations.hpp"

namespace quorvane::documents {

// A dunning letter with its texts finished and its amounts computed.
struct DunningPdfInput {
    std::string company_name;
    std::vector<std::string> company_lines;
    std::string recipient_name;
    std::vector<std::string> recipient_lines;
    std::string date;  // the letter's date
    std::string subject;
    std::string body;  // a line feed starts a new line, an empty line leaves a gap
    std::string invoice_number;
    std::string invoice_date;  // not printed
    std::string due_date;      // empty when the invoice has none
    std::string currency;
    Decimal outstanding;
    Decimal costs;
    Decimal interest;
    Decimal total;
    records::DocLang lang = records::DocLang::nl;
};

struct LetterLabels {
    std::string_view date;
    std::string_view subject;
    std::string_view outstanding;
    std::string_view costs;
    std::string_view interest;
    std::string_view total;
    std::string_view invoice;
    std::string_view due;
};

const LetterLabels& letter_labels(records::DocLang lang);

// The body as printed lines: each line-feed segment on lines of its own, its
// words (split at Unicode white space) joined by one blank while a line stays
// under 96 characters; a word longer than that stands alone, uncut. A segment
// that is blank gives one empty line.
std::vector<std::string> wrap_letter_body(std::string_view body);

}  // namespace quorvane::documents
