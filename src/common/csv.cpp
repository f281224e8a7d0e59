/*
 * Splits CSV text into records and writes records as CSV. Reader keeps a view of the text, which
 * must outlive it, and one position that only moves forward; next() passes empty lines and then
 * calls read_field until that reports the end of the record. Writer appends to one string and
 * decides field by field whether quotes are needed. FileText begins with a header line made by a
 * Writer of its own.
 */
#include "common/csv.hpp"

#include <algorithm>

#include "common/utf8.hpp"

namespace quorvane::csv {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

}  // namespace

char detect_delimiter(std::string_view text) {
    // A CR before the LF holds neither character, so it needs no removing.
    const std::string_view line = text.substr(0, text.find('\n'));
    const auto semicolons = std::ranges::count(line, ';');
    const auto commas = std::ranges::count(line, ',');
    return semicolons > commas ? ';' : ',';
}

Reader::Reader(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {
    if (text_.starts_with(byte_order_mark)) pos_ = byte_order_mark.size();
}

bool Reader::at_line_end() const { return pos_ < text_.size() && is_line_end(text_[pos_]); }

// Must be called at a line end, since the first character is read without a bounds check. CRLF is
// taken as one end.
void Reader::skip_line_end() {
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
}

std::optional<Record> Reader::next() {
    while (at_line_end()) skip_line_end();
    if (pos_ >= text_.size()) return std::nullopt;
    Record record;
    bool more = true;
    // A delimiter promises another field, so "a," at the end of the text gives two fields, the
    // second empty.
    while (more) {
        std::string field;
        more = read_field(field);
        record.push_back(std::move(field));
    }
    return record;
}

// Works in two phases: the quoted part, if there is one, then everything up to a delimiter or line
// end. An unquoted field uses the second phase alone. For `"a""b"c,` the first phase gives `a"b`,
// the second adds `c`, and the delimiter makes the result true.
bool Reader::read_field(std::string& field) {
    if (pos_ < text_.size() && text_[pos_] == '"') {
        ++pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c != '"') {
                field += c;
            } else if (pos_ < text_.size() && text_[pos_] == '"') {
                field += '"';
                ++pos_;
            } else {
                break;
            }
        }
    }
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c == delimiter_) {
            ++pos_;
            return true;
        }
        if (is_line_end(c)) {
            skip_line_end();
            return false;
        }
        field += c;
        ++pos_;
    }
    return false;
}

void Writer::write_record(std::span<const std::string_view> fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out_ += delimiter_;
        write_field(fields[i]);
    }
    out_ += '\n';
}

void Writer::write_field(std::string_view field) {
    with_valid_utf8(field, [&](std::string_view text) {
        // Looks at the repaired text, since that is what gets written.
        const bool quoted =
            std::ranges::any_of(text, [&](char c) { return c == delimiter_ || c == '"' || c == '\r' || c == '\n'; });
        if (!quoted) {
            out_ += text;
            return;
        }
        out_ += '"';
        for (const char c : text) {
            if (c == '"') out_ += '"';
            out_ += c;
        }
        out_ += '"';
    });
}

namespace {
std::string header_line(std::initializer_list<std::string_view> header) {
    Writer writer;
    writer.write_record(header);
    return std::move(writer).finish();
}
}  // namespace

FileText::FileText(std::initializer_list<std::string_view> header, TextBudget* budget)
    : text_(header_line(header), {}, 0, budget) {}

}  // namespace quorvane::csv
