/*
 * Supplies the fixed wording of a letter in its language and turns its body into lines short
 * enough to print. The body is cut at line feeds, each piece is split into words, and the words
 * are packed greedily into lines. Widths are counted in decoded UTF-8 characters, so "fällig"
 * counts as six although it takes seven bytes.
 */
#include "dunning/letter_pdf_rules.hpp"

#include <cstddef>

#include "common/utf8.hpp"
#include "common/white_space.hpp"

namespace quorvane::dunning {

using records::DocLang;

// The tables are function statics, so the returned reference stays valid after the call. A value
// outside the four cases gets the Dutch labels.
const LetterLabels& letter_labels(DocLang lang) {
    static const LetterLabels nl{"Datum", "Betreft", "Openstaand bedrag", "Incassokosten",
                                 "Rente", "Te voldoen", "Factuur", "vervallen"};
    static const LetterLabels en{"Date", "Subject", "Outstanding amount", "Collection costs",
                                 "Interest", "Total to pay", "Invoice", "due"};
    static const LetterLabels de{"Datum", "Betreff", "Offener Betrag", "Inkassokosten",
                                 "Zinsen", "Zu zahlen", "Rechnung", "fällig"};
    static const LetterLabels fr{"Date", "Objet", "Montant dû", "Frais de recouvrement",
                                 "Intérêts", "Total à payer", "Facture", "échéance"};
    switch (lang) {
        case DocLang::en:
            return en;
        case DocLang::de:
            return de;
        case DocLang::fr:
            return fr;
        case DocLang::nl:
            break;
    }
    return nl;
}

namespace {

constexpr std::size_t line_limit = 96;

// Steps by the length of each decoded character; the loop ends because every step must move at
// least one byte.
std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += decode_utf8(text.substr(pos)).length) ++count;
    return count;
}

// The words of one segment, split at runs of Unicode white space.
std::vector<std::string_view> words_of(std::string_view segment) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < segment.size()) {
        if (const std::size_t space = white_space_length(segment.substr(pos)); space > 0) {
            // The test drops empty words at leading or repeated white space: in "a  b" the second
            // blank finds pos equal to start.
            if (pos > start) words.push_back(segment.substr(start, pos - start));
            pos += space;
            start = pos;
        } else {
            pos += decode_utf8(segment.substr(pos)).length;
        }
    }
    if (pos > start) words.push_back(segment.substr(start, pos - start));
    return words;
}

void wrap_segment(std::string_view segment, std::vector<std::string>& lines) {
    std::string line;
    std::size_t count = 0;
    for (const std::string_view word : words_of(segment)) {
        const std::size_t length = char_count(word);
        // The 1 is the joining blank and the limit is exclusive: with 90 characters on the line a
        // word of 4 makes 95 and fits, a word of 5 makes 96 and starts a new line.
        if (!line.empty() && count + length + 1 < line_limit) {
            line += ' ';
            line += word;
            count += length + 1;
            continue;
        }
        if (!line.empty()) lines.push_back(std::move(line));
        line = std::string(word);
        count = length;
    }
    lines.push_back(std::move(line));
}

}  // namespace

std::vector<std::string> wrap_letter_body(std::string_view body) {
    std::vector<std::string> lines;
    // No loop condition, so the piece after the last line feed is handled too: "a\n" gives "a" and
    // an empty line, and an empty body gives one empty line.
    for (std::size_t start = 0;;) {
        const std::size_t end = body.find('\n', start);
        const std::string_view segment = body.substr(start, end == std::string_view::npos ? body.npos : end - start);
        if (is_blank(segment))
            lines.emplace_back();
        else
            wrap_segment(segment, lines);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace quorvane::dunning
