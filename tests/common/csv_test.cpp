// The CSV dialect of catalogue files: delimiter choice, records, quoting and
// the writer's exact output.
#include "common/csv.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/json_writer.hpp"

namespace quorvane::csv {
namespace {

// Reads until the reader returns no record, so an empty text, or one with only a byte-order mark,
// gives an empty vector.
std::vector<Record> read_all(std::string_view text, char delimiter) {
    Reader reader(text, delimiter);
    std::vector<Record> records;
    while (auto record = reader.next()) records.push_back(std::move(*record));
    return records;
}

struct DelimiterCase {
    std::string_view text;
    char expected;
};

// The semicolon wins only when the text before the first LF holds more semicolons than commas; a
// tie, zero to zero included, goes to the comma. In "naam;prijs\rA,1,2,3\r" the CR ends nothing,
// so one semicolon stands against three commas.
TEST(CsvDelimiter, FirstLineDecides) {
    const DelimiterCase cases[] = {
        {"naam;prijs;btw\nA;1;9\n", ';'},
        {"naam,prijs\nA,1\n", ','},
        {"naam;prijs,btw\n", ','},           // equal counts
        {"naam\n", ','},                     // none at all
        {"\nnaam;prijs\nA;1\n", ','},        // the empty first line decides
        {"naam;prijs\r\na,b,c,d\r\n", ';'},  // only the first line counts
        {"\"a;b;c\",d\n", ';'},              // quoted parts count too
        {"naam;prijs\rA,1,2,3\r", ','},      // no LF: the whole text is the line
        {"naam;prijs", ';'},
        {"", ','},
    };
    for (const auto& c : cases) EXPECT_EQ(detect_delimiter(c.text), c.expected) << c.text;
}

struct ReadCase {
    std::string_view name;
    std::string_view text;
    char delimiter;
    std::vector<Record> expected;
};

// A quote opens a quoted part only at the start of a field, and within it delimiters and line ends
// are plain text. After the closing quote the field goes on bare: "ab"cd becomes abcd. Empty lines
// are skipped, but a line with blanks, or one with a quoted empty field, is a record.
TEST(CsvReader, Dialect) {
    const ReadCase cases[] = {
        {"LF ends", "a,b\nc,d\n", ',', {{"a", "b"}, {"c", "d"}}},
        {"CRLF ends", "a,b\r\nc,d\r\n", ',', {{"a", "b"}, {"c", "d"}}},
        {"lone CR ends", "a,b\rc,d", ',', {{"a", "b"}, {"c", "d"}}},
        {"no final line end", "a,b\nc", ',', {{"a", "b"}, {"c"}}},
        {"blank lines are no records", "\n\na\r\n\r\n\rb\n\n", ',', {{"a"}, {"b"}}},
        {"a line of blanks is a record", "a\n  \nb\n", ',', {{"a"}, {"  "}, {"b"}}},
        {"nothing is trimmed", " a ; b \n", ';', {{" a ", " b "}}},
        {"empty fields", ",,\n;x\n", ',', {{"", "", ""}, {";x"}}},
        {"other delimiter is text", "a,b;c\n", ';', {{"a,b", "c"}}},
        {"ragged rows", "a,b,c\nd\ne,f,g,h\n", ',', {{"a", "b", "c"}, {"d"}, {"e", "f", "g", "h"}}},
        {"quoted delimiter", "\"a,b\",c\n", ',', {{"a,b", "c"}}},
        {"quoted line ends", "\"1\n2\r\n3\r4\",x\ny\n", ',', {{"1\n2\r\n3\r4", "x"}, {"y"}}},
        {"doubled quote", "\"say \"\"hi\"\"\",x\n", ',', {{"say \"hi\"", "x"}}},
        {"quoted empty field", "\"\",\"\"\n", ',', {{"", ""}}},
        {"quote inside a bare field is text", "ab\"c,d\n", ',', {{"ab\"c", "d"}}},
        {"text after the closing quote is kept", "\"ab\"cd,e\n", ',', {{"abcd", "e"}}},
        {"unclosed quote runs to the end", "\"ab,c\nd", ',', {{"ab,c\nd"}}},
        {"byte-order mark skipped", "\xEF\xBB\xBFnaam,prijs\n", ',', {{"naam", "prijs"}}},
        {"byte-order mark only at the start",
         "a\n\xEF\xBB\xBF"
         "b\n",
         ',',
         {{"a"},
          {"\xEF\xBB\xBF"
           "b"}}},
        {"byte-order mark before a quote", "\xEF\xBB\xBF\"a,b\"\n", ',', {{"a,b"}}},
        {"UTF-8 passes unchanged", "caf\xC3\xA9;\xE2\x82\xAC 5\n", ';', {{"caf\xC3\xA9", "\xE2\x82\xAC 5"}}},
        {"empty text", "", ',', {}},
        {"mark only", "\xEF\xBB\xBF", ',', {}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_all(c.text, c.delimiter), c.expected) << c.name;
}

struct WriteCase {
    std::vector<std::string_view> fields;
    std::string_view expected;
};

// The delimiter, a quote, CR or LF brings quotes on; blanks at the edges, tabs and a leading "="
// do not. A record without fields is written as a bare LF, which the reader would skip as an empty
// line.
TEST(CsvWriter, QuotesOnlyWhereNeeded) {
    const WriteCase cases[] = {
        {{"kind", "description"}, "kind,description\n"},
        {{"a,b"}, "\"a,b\"\n"},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\"\n"},
        {{"two\nlines"}, "\"two\nlines\"\n"},
        {{"cr\ronly"}, "\"cr\ronly\"\n"},
        {{"", " blanks ", ""}, ", blanks ,\n"},
        {{"semi;colon", "tab\there"}, "semi;colon,tab\there\n"},
        {{"=1+1", "-2", "@x"}, "=1+1,-2,@x\n"},
        {{}, "\n"},
    };
    for (const auto& c : cases) {
        // A new writer is needed for each case, because finish is called on an rvalue and uses the
        // writer up.
        Writer writer;
        writer.write_record(c.fields);
        EXPECT_EQ(std::move(writer).finish(), c.expected);
    }
}

TEST(CsvWriter, OtherDelimiterIsQuotedInsteadOfComma) {
    Writer writer(';');
    // The comma needs no quotes here: the rule follows the delimiter given to the writer.
    writer.write_record({"a;b", "c,d"});
    EXPECT_EQ(std::move(writer).finish(), "\"a;b\";c,d\n");
}

// The file is UTF-8 whatever the fields hold: each ill-formed part becomes one
// U+FFFD, exactly where a JSON reply puts it, and well-formed text, multi-byte
// characters and a NUL included, is written byte for byte.
TEST(CsvWriter, WritesUtf8AsAJsonReplyDoes) {
    constexpr std::string_view fffd = "\xEF\xBF\xBD";
    // An empty part stands for one U+FFFD, so {"a", "", "z"} gives "a", the three bytes EF BF BD
    // and "z".
    const auto replaced = [&](std::initializer_list<std::string_view> parts) {
        std::string out;
        for (const auto part : parts) out += part.empty() ? fffd : part;
        return out;
    };
    // How many marks appear depends on whether the bytes could have begun a valid character. E2 82
    // is the start of a three-byte one, so the pair becomes a single mark. C0, E0 80, ED A0 and F4
    // 90 can begin none, so each byte is replaced by itself: two, three, three and four marks.
    const struct {
        std::string_view name;
        std::string field, text;
    } cases[] = {
        {"a byte 0xFF", "Zon\xFF", replaced({"Zon", ""})},
        {"a lone continuation byte", "a\x80z", replaced({"a", "", "z"})},
        {"a sequence cut short", "\xE2\x82 euro", replaced({"", " euro"})},
        {"a sequence cut short at the end", "euro \xE2\x82", replaced({"euro ", ""})},
        {"an overlong form", "\xC0\xAF", replaced({"", ""})},
        {"an overlong three-byte form", "\xE0\x80\xAF", replaced({"", "", ""})},
        {"an encoded surrogate", "\xED\xA0\x80", replaced({"", "", ""})},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", replaced({"", "", "", ""})},
        {"well-formed text", "€ Zürich 日本 😀 שלום", "€ Zürich 日本 😀 שלום"},
        {"good beside bad", "é\xFFé", replaced({"é", "", "é"})},
    };
    // No field in the table holds a character that CSV quotes or JSON escapes, so one expected
    // text serves both writers, bare with an LF here and between quotes there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Writer writer;
        writer.write_record({c.field});
        EXPECT_EQ(std::move(writer).finish(), c.text + "\n");
        std::string json;
        records::append_json_string(json, c.field);
        EXPECT_EQ(json, "\"" + c.text + "\"");
    }

    Writer writer;
    // Replacement and quoting must work together in one field: the bad byte becomes U+FFFD and the
    // comma still brings the quotes. The NUL, kept by the explicit length, brings none.
    writer.write_record({"x\xFF,y", std::string_view("a\0b", 3)});
    EXPECT_EQ(std::move(writer).finish(), "\"x" + std::string(fffd) + ",y\"," + std::string("a\0b", 3) + "\n");
}

TEST(CsvWriter, WhatItWritesReadsBack) {
    const std::vector<Record> records = {
        {"kind", "description", "unit"},
        {"product", "Koffie, zwart", ""},
        {"service", "\"Quoted\"\nline", " kop "},
        {"product", "cr\ronly", "x"},
    };
    Writer writer;
    for (const auto& record : records) {
        // The views point into the strings of records, which outlive the write.
        std::vector<std::string_view> fields(record.begin(), record.end());
        writer.write_record(fields);
    }
    const std::string text = std::move(writer).finish();
    // The delimiter is detected and not assumed: the header holds two commas and no semicolon. The
    // quoted LF and CR must come back inside their fields without splitting the records.
    EXPECT_EQ(read_all(text, detect_delimiter(text)), records);
}

}  // namespace
}  // namespace quorvane::csv
