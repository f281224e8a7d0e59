#pragma once
// The two CSV exports: facturen.csv (every numbered document with its amounts,
// paid and open) and relaties.csv (every relation). UTF-8 without byte-order
// mark, a fixed Dutch header line, comma-separated, LF after every line; a field
// is quoted only when it holds a comma, a double quote, a CR or a line feed. A
// text that a spreadsheet would take for a formula (it begins with "=", "+", "-",
// "@", a tab or a CR) is written with a leading apostrophe; amounts and dates
// never are.
//
//   InvoicesCsv file(budget);                // budget: the reply's room, or none
//   file.expect(documents);                  // room for that many rows
//   file.add(document, relation, paid);      // in the file's order, as they are read
//   if (file.failure()) ...                  // the first bad document's error
//   auto text = std::move(file).finish();    // TextRefused: the budget had no room for it
#include <cstddef>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/csv.hpp"
#include "common/decimal.hpp"
#include "invoicing/error_rules.hpp"
#include "records/document_records.hpp"
#include "records/relation_records.hpp"
#include "reports/report_rules.hpp"
#include "reports/row_rules.hpp"

namespace quorvane::reports {

// facturen.csv, one row per numbered document of any kind, in the order the
// documents are added: by issue date, one date newest created first. Amounts as
// computed, without a sign for credit notes; the relation's name from `names`,
// else its id.
class InvoicesCsv {
public:
    // `budget`: where the file holds its memory (common/text_room.hpp), or none.
    explicit InvoicesCsv(TextBudget* budget = nullptr);
    void expect(std::size_t documents) { text_.expect(documents); }
    // `relation`: the text of the relatie column (the relation's name, or its id
    // when it has none); `paid`: the sum of the document's payments. A document without a number is
    // left out. The first document whose amounts cannot be computed becomes the
    // file's error; what is added after it is not written, nor after the file
    // is dropped for want of room.
    void add(const records::Invoice& document, std::string_view relation, const Decimal& paid);
    // The error of the first document whose amounts could not be computed.
    const std::optional<invoicing::InvoiceError>& failure() const { return failure_; }
    bool dropped() const { return text_.dropped(); }
    // The file as far as it was written: up to its first bad document, if any.
    std::expected<WholeText, TextRefused> finish() && { return std::move(text_).finish(); }

private:
    csv::FileText text_;
    std::optional<invoicing::InvoiceError> failure_;
};

// relaties.csv, one row per relation in the order they are added.
class RelationsCsv {
public:
    explicit RelationsCsv(TextBudget* budget = nullptr);
    void expect(std::size_t relations) { text_.expect(relations); }
    // Nothing once the file is dropped for want of room.
    void add(const records::Relation& relation);
    bool dropped() const { return text_.dropped(); }
    std::expected<WholeText, TextRefused> finish() && { return std::move(text_).finish(); }

private:
    csv::FileText text_;
};

// The whole of facturen.csv from documents in the list order (newest created
// first): numbered documents by issue date, ties in the list order.
std::expected<std::string, invoicing::InvoiceError> invoices_csv(std::vector<records::Invoice> documents,
                                                                 const PaidAmounts& paid, const RelationNames& names);

// The whole of relaties.csv: one line per relation in the order given.
std::string relations_csv(const std::vector<records::Relation>& relations);

}  // namespace quorvane::reports
