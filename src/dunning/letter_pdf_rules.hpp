#pragma once
// The pure part of drawing the built-in dunning letter: its labels in the four
// document languages and the wrapping of its text into printed lines.
//
//   auto lines = wrap_letter_body("Beste klant,\n\nUw factuur ...");  // at most 95 characters a line
//   letter_labels(DocLang::de).total;                                 // "Zu zahlen"
#include <string>
#include <string_view>
#include <vector>

#include "records/enumerations.hpp"

namespace quorvane::dunning {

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

}  // namespace quorvane::dunning
