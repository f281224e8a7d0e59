// Text that another tool wrote into the database file (the sqlite3 program
// here): bytes stored as a BLOB in a text column, a number in a text column,
// text that is not UTF-8. Every list, item, PDF, UBL and export over it is
// answered; a BLOB or a number reads as its text, told by a WARN that names the
// table, the column and the row, never the stored bytes; and the CSV exports are
// UTF-8, with U+FFFD where a JSON reply puts it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/utf8.hpp"
#include "support/company_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/pdf_tools.hpp"
#include "support/text_lines.hpp"
#include "support/tool_run.hpp"

namespace quorvane::testing {
namespace {

// "Jansen & Zoon €", UTF-8, as the bytes of a BLOB.
constexpr std::string_view name_text = "Jansen & Zoon €";
constexpr std::string_view name_blob = "X'4A616E73656E2026205A6F6F6E20E282AC'";
constexpr std::string_view fffd = "\xEF\xBF\xBD";

class StoredTextTest : public CompanyTest {
protected:
    void SetUp() override {
        CompanyTest::SetUp();
        server_->exec("INSERT INTO relations (company_id, id, name, city) VALUES (?1, 'R1', 'Jansen', 'Utrecht')",
                      {company_});
        server_->exec("INSERT INTO catalog_items (company_id, id, description, unit, unit_price) "
                      "VALUES (?1, 'A', 'Advies', 'uur', '75.00')",
                      {company_});
        const auto created = server_->post_json(
            at("invoices"), R"({"relation_id":"R1","issue_date":"2025-03-01","due_date":"2025-03-31","lines":)"
                            R"([{"line_nr":1,"description":"Werk","quantity":"2","unit_price":"50.00","vat":"standard"}]})");
        ASSERT_EQ(created.status, 200) << created.body;
        invoice_ = created.json()["id"];
        const auto finalized = server_->post_json(at("invoices/" + invoice_ + "/finalize"), "{}");
        ASSERT_EQ(finalized.status, 200) << finalized.body;
        number_ = server_->scalar("SELECT number FROM invoices WHERE company_id = ?1", {company_});
    }

    // Runs `sql` with the sqlite3 program on the server's database file, beside
    // the running server; `?company` stands for the test's company.
    void outside(std::string sql) const {
        for (std::size_t at; (at = sql.find("?company")) != std::string::npos;)
            sql.replace(at, 8, "'" + company_ + "'");
        const auto script = server_->dir() / (company_ + ".sql");
        std::ofstream(script) << ".timeout 10000\n" << sql << ";\n";
        const auto run =
            run_tool(fmt::format("sqlite3 -bail '{}' < '{}'", server_->db_path().string(), script.string()));
        ASSERT_EQ(run.status, 0) << sql << ": " << run.out;
    }

    // Each reply answered 200.
    std::vector<HttpResult> answered(std::initializer_list<std::string> paths) const {
        std::vector<HttpResult> replies;
        for (const auto& path : paths) {
            replies.push_back(server_->get(at(path)));
            EXPECT_EQ(replies.back().status, 200) << path << ": " << replies.back().body;
        }
        return replies;
    }

    std::string invoice_;  // the finalized invoice of R1, and its number
    std::string number_;

    // The WARN line of `log` about `table_column`: one, naming `row` and what the
    // column held, whichever connections read it; no line quotes `stored`.
    static void expect_warned(const LogCapture& log, const std::string& table_column, const std::string& row,
                              std::string_view held, std::string_view stored) {
        const auto warned = lines_with(log.text(), " WARN quorvane_storage_sqlite: " + table_column + " ");
        EXPECT_EQ(warned.size(), 1u) << log.text();
        for (const auto& line : warned) {
            EXPECT_NE(line.find(table_column + " of row " + row), std::string::npos) << line;
            EXPECT_NE(line.find(std::string("holds ") + std::string(held)), std::string::npos) << line;
        }
        EXPECT_EQ(lines_with(log.text(), std::string(stored)), std::vector<std::string>{}) << "the log quotes it";
    }
};

// The field of the CSV line that begins with `key`, at `column` (no quoting in
// these files' lines).
std::string csv_field(const std::string& file, const std::string& key, std::size_t column) {
    const auto line = line_with(file, key + ",");
    std::vector<std::string> fields;
    for (std::size_t from = 0, to; from <= line.size(); from = to + 1) {
        to = std::min(line.find(',', from), line.size());
        fields.push_back(line.substr(from, to - from));
    }
    return column < fields.size() ? fields[column] : "(no field " + std::to_string(column) + ")";
}

TEST_F(StoredTextTest, BytesInARelationsNameAreItsNameInEveryReply) {
    outside(fmt::format("UPDATE relations SET name = {} WHERE company_id = ?company AND id = 'R1'", name_blob));
    LogCapture log;
    const std::string invoice = "invoices/" + invoice_;
    const auto replies = answered({"relations", "relations/R1", "invoices", invoice, invoice + "/pdf", invoice + "/ubl",
                                   "export/relations.csv", "export/invoices.csv", "reports/open-items",
                                   "dashboard/top-customers"});
    EXPECT_EQ(replies[0].json()["items"][0]["name"], name_text);
    EXPECT_EQ(replies[1].json()["name"], name_text);
    EXPECT_NE(PdfFile(replies[4].body).text().find(name_text), std::string::npos);
    EXPECT_NE(replies[5].body.find("Jansen &amp; Zoon €"), std::string::npos) << replies[5].body;
    EXPECT_EQ(csv_field(replies[6].body, "R1", 1), name_text);
    EXPECT_EQ(csv_field(replies[7].body, number_, 4), name_text) << replies[7].body;
    expect_warned(log, "relations.name", "R1", "a BLOB", "Zoon");
}

TEST_F(StoredTextTest, BytesInADocumentAndItsLineAreTheirTextInEveryReply) {
    outside("UPDATE invoices SET reference = X'5245462D3432' WHERE company_id = ?company");
    outside("UPDATE invoice_lines SET description = X'4B6F66666965' WHERE company_id = ?company");
    LogCapture log;
    const std::string invoice = "invoices/" + invoice_;
    const auto replies = answered({"invoices", invoice, invoice + "/pdf", invoice + "/ubl", "export/invoices.csv",
                                   "reports/revenue", "dashboard/summary"});
    EXPECT_EQ(replies[0].json()["items"][0]["invoice"]["reference"], "REF-42") << replies[0].body;
    EXPECT_EQ(replies[1].json()["invoice"]["lines"][0]["description"], "Koffie") << replies[1].body;
    const auto pdf = PdfFile(replies[2].body).text();
    EXPECT_NE(pdf.find("Koffie"), std::string::npos) << pdf;
    EXPECT_NE(pdf.find("REF-42"), std::string::npos) << pdf;
    EXPECT_NE(replies[3].body.find("Koffie"), std::string::npos) << replies[3].body;
    expect_warned(log, "invoices.reference", invoice_, "a BLOB", "REF-42");
    expect_warned(log, "invoice_lines.description", invoice_, "a BLOB", "Koffie");
}

TEST_F(StoredTextTest, BytesInACatalogueDescriptionAreItsDescriptionInEveryReply) {
    outside("UPDATE catalog_items SET description = X'4164766965732C20676F6564' WHERE company_id = ?company");
    LogCapture log;
    const auto replies = answered({"catalog", "catalog/A", "catalog/export.csv"});
    EXPECT_EQ(replies[0].json()["items"][0]["description"], "Advies, goed");
    EXPECT_EQ(replies[1].json()["description"], "Advies, goed");
    EXPECT_NE(replies[2].body.find("\"Advies, goed\""), std::string::npos) << replies[2].body;
    expect_warned(log, "catalog_items.description", "A of company " + company_, "a BLOB", "goed");
}

// A column another tool declared without a type keeps a number as a number.
TEST_F(StoredTextTest, AnIntegerInATextColumnIsItsDigits) {
    outside("PRAGMA writable_schema = ON; "
            "UPDATE sqlite_schema SET sql = replace(sql, 'telephone TEXT', 'telephone') WHERE name = 'relations'; "
            "PRAGMA writable_schema = OFF");
    outside("UPDATE relations SET telephone = 306123456 WHERE company_id = ?company");
    ASSERT_EQ(server_->scalar("SELECT typeof(telephone) FROM relations WHERE company_id = ?1", {company_}), "integer");
    LogCapture log;
    const auto replies = answered({"relations", "relations/R1", "export/relations.csv"});
    EXPECT_EQ(replies[0].json()["items"][0]["telephone"], "306123456");
    EXPECT_EQ(replies[1].json()["telephone"], "306123456");
    EXPECT_EQ(csv_field(replies[2].body, "R1", 4), "306123456");
    expect_warned(log, "relations.telephone", "R1 of company " + company_, "an integer", "306123456");
}

// Text stored as TEXT that is not UTF-8 (sqlite3 takes bytes as they come): the
// exports are UTF-8, each ill-formed part one U+FFFD where the JSON list has it,
// and well-formed text is written byte for byte.
TEST_F(StoredTextTest, TheExportsAreUtf8WhateverTheTextHolds) {
    const struct {
        std::string_view name, hex, text;
    } cases[] = {
        {"a byte 0xFF", "5A6FFF6E", "Zo\xEF\xBF\xBDn"},
        {"a lone continuation byte", "41809A42", "A\xEF\xBF\xBD\xEF\xBF\xBD" "B"},
        {"a sequence cut short", "4AE2822061", "J\xEF\xBF\xBD a"},
        {"an overlong form", "C0AF2F", "\xEF\xBF\xBD\xEF\xBF\xBD/"},
        {"an encoded surrogate", "EDA080", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"multi-byte text", "C3BC20E282AC20E697A5E69CAC20F09F9880", "ü € 日本 😀"},
    };
    std::string rows;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        rows += fmt::format("{}(?company, 'C{}', CAST(X'{}' AS TEXT))", i ? ", " : "", i, cases[i].hex);
    outside("INSERT INTO relations (company_id, id, name) VALUES " + rows);
    outside("UPDATE catalog_items SET description = CAST(X'4164FF76696573' AS TEXT) WHERE company_id = ?company");
    outside("UPDATE invoice_lines SET description = 'x' WHERE company_id = ?company");
    outside("UPDATE relations SET name = CAST(X'4A616EFF73656E' AS TEXT) WHERE company_id = ?company AND id = 'R1'");

    const auto replies = answered({"relations", "export/relations.csv", "catalog/export.csv", "export/invoices.csv"});
    for (const auto& file : {replies[1], replies[2], replies[3]}) EXPECT_TRUE(is_valid_utf8(file.body)) << file.body;
    const auto listed = replies[0].json()["items"];
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto id = "C" + std::to_string(i);
        EXPECT_EQ(csv_field(replies[1].body, id, 1), cases[i].text);
        for (const auto& item : listed) {
            if (item["id"] == id) {
                EXPECT_EQ(item["name"], cases[i].text) << "the JSON list";
            }
        }
    }
    EXPECT_NE(replies[2].body.find("Ad" + std::string(fffd) + "vies"), std::string::npos) << replies[2].body;
    EXPECT_EQ(csv_field(replies[3].body, number_, 4), "Jan" + std::string(fffd) + "sen") << replies[3].body;
}

}  // namespace
}  // namespace quorvane::testing
