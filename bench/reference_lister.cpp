// The yardstick for the list figure: reads a company's documents with all their
// lines straight from the SQLite file through the C API, in the two queries the
// server's list makes, and writes the reply body of GET /api/v1/invoices with the
// server's own record writer, again and again on several threads, each with a
// connection of its own.
//
//   reference_lister --db PATH --company ID [--threads T] [--seconds S] [--out FILE]
//
// Prints {"lists":N,"seconds":S,"per_second":R,"bytes":B}; with --out the body
// of the first list goes to FILE, so that the runner can compare it with the
// server's reply byte for byte.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/dates.hpp"
#include "invoicing/service.hpp"
#include "records/document_records.hpp"
#include "sqlite_program.hpp"

namespace {

using bench::Database;
using bench::fail;
using bench::Statement;
using quorvane::records::Invoice;
using quorvane::records::InvoiceLine;

// Defaults stand for the flags left out; `db` and `company` start empty, which is how
// parse_options sees that they were not given.
struct Options {
    std::string db;
    std::string company;
    int threads = 4;
    double seconds = 5;
    std::optional<std::string> out;
};

// Reads flags and values in pairs, so the loop stops before a last flag that has no value. A
// thread count of 0, or one that is not a number, becomes 1.
Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--db") options.db = value;
        else if (name == "--company") options.company = value;
        else if (name == "--threads") options.threads = std::max(1, std::atoi(value));
        else if (name == "--seconds") options.seconds = std::atof(value);
        else if (name == "--out") options.out = value;
        else fail(fmt::format("unknown option {}", name));
    }
    // argv holds the program name plus pairs, so a complete command line has an odd argc; an even
    // one means a flag without its value, which the loop passed over.
    if (argc % 2 == 0 || options.db.empty() || options.company.empty())
        fail("usage: reference_lister --db PATH --company ID [--threads T] [--seconds S] [--out FILE]");
    return options;
}

// Keeps NULL apart from an empty string: NULL gives nullopt, '' gives a string of length 0.
std::optional<std::string> optional_text(const Statement& row, int column) {
    if (row.column_is_null(column)) return std::nullopt;
    return std::string(row.column_text(column));
}

// Text that names no value of E gives the fallback instead of stopping the run.
template <typename E>
E enum_or(std::string_view text, E fallback) {
    return quorvane::records::enum_from_text<E>(text).value_or(fallback);
}

quorvane::Date date_or_epoch(std::string_view text) { return quorvane::parse_date(text).value_or(quorvane::Date{}); }

// One connection with its two prepared statements, used again by each list() call. The bindings
// and the row position belong to the statements, so a Lister must stay with one thread.
class Lister {
public:
    Lister(const std::string& path, std::string company) : db_(path), company_(std::move(company)) {}

    // The reply body of the company's list.
    std::string list() {
        // Lines are gathered first, keyed by invoice id, so that one pass over the documents can
        // pick them up without a query per document.
        std::unordered_map<std::string, std::vector<InvoiceLine>> lines;
        lines_.text(1, company_);
        while (lines_.step()) lines[std::string(lines_.column_text(0))].push_back(line(lines_));
        // This counts the invoices that have lines, not the lines: 12 lines over 3 invoices give
        // 3.
        quorvane::invoicing::InvoiceListText text(lines.size());
        documents_.text(1, company_);
        while (documents_.step()) {
            Invoice invoice = document(documents_);
            // Moving the vector out is fine because the map lives for this call only. A document
            // without lines keeps its empty vector.
            if (auto found = lines.find(invoice.id); found != lines.end()) invoice.lines = std::move(found->second);
            text.add(invoice);
        }
        return std::move(text).finish().value().text();  // without a budget, nothing refuses it
    }

private:
    // Column numbers follow the SELECT of `lines_`; column 0, the invoice id, is the map key in
    // list(). Change both together.
    static InvoiceLine line(const Statement& row) {
        using namespace quorvane::records;
        InvoiceLine line;
        line.line_nr = row.column_integer(1);
        // Any type other than "text" is read as an item line.
        line.line_type = row.column_text(2) == "text" ? LineType::text : LineType::item;
        line.description = row.column_text(3);
        line.quantity = row.column_text(4);
        line.unit = optional_text(row, 5);
        line.unit_price = row.column_text(6);
        line.vat = enum_or(row.column_text(7), VatTreatment::standard);
        line.discount_pct = optional_text(row, 8);
        line.catalog_item_id = optional_text(row, 9);
        return line;
    }

    // Column numbers follow the SELECT of `documents_`, so a column added in the middle there
    // shifts the ones here.
    static Invoice document(const Statement& row) {
        using namespace quorvane::records;
        Invoice invoice;
        invoice.company_id = row.column_text(0);
        invoice.id = row.column_text(1);
        invoice.kind = enum_or(row.column_text(2), DocKind::invoice);
        invoice.number = optional_text(row, 3);
        invoice.source_id = optional_text(row, 4);
        invoice.relation_id = row.column_text(5);
        invoice.issue_date = date_or_epoch(row.column_text(6));
        // NULL leaves the due date unset, while text that does not parse becomes a default Date.
        if (!row.column_is_null(7)) invoice.due_date = date_or_epoch(row.column_text(7));
        invoice.currency = row.column_text(8);
        invoice.reference = optional_text(row, 9);
        invoice.notes = optional_text(row, 10);
        invoice.status = enum_or(row.column_text(11), InvoiceStatus::draft);
        invoice.prices_include_vat = row.column_integer(12) != 0;
        return invoice;
    }

    // Must stay above the statements: members are built in this order and destroyed in reverse, so
    // the connection is there before they are prepared and outlives them.
    Database db_;
    std::string company_;
    Statement documents_{db_,
                         "SELECT company_id, id, kind, number, source_id, relation_id, issue_date, due_date, currency, "
                         "reference, notes, status, prices_include_vat FROM invoices WHERE company_id = ?1 "
                         "ORDER BY created_at DESC"};
    // The order by line_nr within an invoice is what puts each vector in line order, since list()
    // only appends.
    Statement lines_{db_,
                     "SELECT invoice_id, line_nr, line_type, description, quantity, unit, unit_price, vat, "
                     "discount_pct, catalog_item_id FROM invoice_lines WHERE company_id = ?1 AND invoice_id IN "
                     "(SELECT id FROM invoices WHERE company_id = ?1) ORDER BY invoice_id, line_nr"};
};

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    // Runs before the clock starts, on a connection closed again at the end of the block, so it
    // does not count in the figures.
    if (options.out) {
        Lister first{options.db, options.company};
        std::ofstream(*options.out, std::ios::binary) << first.list();
    }
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    const auto deadline = start + std::chrono::duration<double>(options.seconds);
    std::atomic<long> lists{0};
    std::atomic<std::size_t> bytes{0};
    std::vector<std::jthread> threads;
    for (int t = 0; t < options.threads; ++t)
        threads.emplace_back([&] {
            // Opened inside the thread, so connecting and preparing count in the measured time.
            Lister lister{options.db, options.company};
            // Checked between lists only: one begun just before the deadline is finished and
            // counted.
            while (clock::now() < deadline) {
                // Overwritten, not summed: the size of one list, the last stored by any thread.
                bytes = lister.list().size();
                ++lists;
            }
        });
    // Destroying a jthread joins it, so the time and counts below are read after the last list.
    // With 5 seconds asked and the last list done at 5.2, the rate is divided by 5.2.
    threads.clear();
    const double seconds = std::chrono::duration<double>(clock::now() - start).count();
    std::printf("{\"lists\":%ld,\"seconds\":%.3f,\"per_second\":%.2f,\"bytes\":%zu}\n", lists.load(), seconds,
                seconds > 0 ? static_cast<double>(lists.load()) / seconds : 0.0, bytes.load());
    return 0;
}
