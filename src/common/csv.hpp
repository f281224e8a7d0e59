#pragma once
// CSV text in and out.
//
//   csv::Reader reader(text, csv::detect_delimiter(text));
//   while (auto record = reader.next()) use(*record);     // fields as written, untrimmed
//
//   csv::Writer writer;                                    // comma, LF after every record
//   writer.write_record({"kind", "description"});
//   std::string file = std::move(writer).finish();
//
//   csv::FileText file({"kind", "description"});           // a header, rows, room made once
//
// The reader is lenient: any text reads. A field that starts with a double quote
// is quoted: the delimiter and line ends inside it are text and "" stands for one
// double quote; characters after its closing quote are kept as they stand, and a
// quote that is never closed runs to the end of the text. A double quote anywhere
// else is an ordinary character. Records end at LF, CR or CRLF; an empty line is
// no record. A byte-order mark (EF BB BF) at the very start is skipped. Records
// may have any number of fields.
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_room.hpp"

namespace quorvane::csv {

using Record = std::vector<std::string>;

// The delimiter the first line chooses: the text up to the first LF, without
// that LF and a CR just before it (the whole text when there is no LF). ';' when
// it holds more ';' than ',' (quoted parts counted too), else ','.
char detect_delimiter(std::string_view text);

class Reader {
public:
    Reader(std::string_view text, char delimiter);

    // The next record, or none at the end of the text.
    std::optional<Record> next();

private:
    // Reads one field from pos_; true when the record goes on after it.
    bool read_field(std::string& field);
    void skip_line_end();
    bool at_line_end() const;

    std::string_view text_;
    std::size_t pos_ = 0;
    char delimiter_;
};

// Writes records with a single-character delimiter and LF after every record.
// A field is quoted only when it holds the delimiter, a double quote, LF or CR;
// inside quotes a double quote is doubled. Every other field, the empty one and
// one with blanks around it included, is written as it stands. The text is
// UTF-8 whatever a field holds: bytes that are not are replaced by U+FFFD as a
// JSON reply replaces them (with_valid_utf8, common/utf8.hpp); every character,
// a NUL or another control character included, is kept as it is, since the
// dialect has no escape and a file that reads back is one that lost nothing.
class Writer {
public:
    explicit Writer(char delimiter = ',') : delimiter_(delimiter) {}

    void write_record(std::span<const std::string_view> fields);
    void write_record(std::initializer_list<std::string_view> fields) {
        write_record(std::span<const std::string_view>(fields.begin(), fields.size()));
    }

    // The text written so far, and a start afresh.
    std::string_view text() const { return out_; }
    void clear() { out_.clear(); }

    std::string finish() && { return std::move(out_); }

private:
    void write_field(std::string_view field);

    std::string out_;
    char delimiter_;
};

// A whole file written row by row: the header line first, the text's room made
// and held as TextRoom makes it (common/text_room.hpp), each row written aside
// first, so that thousands of rows are not grown and copied over and over.
//
//   csv::FileText file({"nummer", "naam"}, budget);      // budget: the reply's room, or none
//   file.expect(rows);
//   for (...) file.add({number, name});                   // false: no room for the file
//   auto text = std::move(file).finish();                 // TextRefused: no room for its end
class FileText {
public:
    explicit FileText(std::initializer_list<std::string_view> header, TextBudget* budget = nullptr);
    // About how many rows will be added.
    void expect(std::size_t rows) { text_.expect(rows); }
    // False, and from then on, when the budget has no room for the file: it is
    // dropped.
    bool add(std::initializer_list<std::string_view> fields) {
        row_.clear();
        row_.write_record(fields);
        return text_.add(row_.text());
    }
    bool dropped() const { return text_.dropped(); }
    std::expected<WholeText, TextRefused> finish() && { return std::move(text_).finish(); }

private:
    TextRoom text_;
    Writer row_;  // the row being written
};

}  // namespace quorvane::csv
