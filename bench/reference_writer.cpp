// The yardstick for the write figure, and the seeder of the read figure: writes
// finalized invoices of three lines straight into an SQLite file through the C API,
// in the two transactions per document that the API takes (the draft with its
// lines, then the numbering; seeding takes larger batches of both), with the server's
// pragmas (WAL, foreign keys, busy timeout 10 s). The schema comes from the
// server's own migrations, so the rows, indexes and triggers are the ones the
// server writes through.
//
//   reference_writer --db PATH --company ID [--documents N] [--seconds S]
//                    [--batch B | --group G] [--ids-out FILE]
//
// Writes the company and its customer "R0001" when missing, then documents until
// N are written or S seconds have passed (defaults 1000 and 10), B documents per
// transaction (default 1, the measured form: then two transactions per document,
// each with its own COMMIT; seeding takes more), and prints
//   {"documents":N,"seconds":S,"per_second":R}
// With --ids-out the ids of the documents written go to FILE, one per line.
// With --group G the two transactions of each document stay apart, but G of them
// (G/2 documents, at least one) share one COMMIT, each inside a SAVEPOINT of its
// own: the server's writer groups the writes waiting for its turn in this way.
//
// A document is what bench/write.lua posts: the same header, the same three
// lines, then numbered and set to "sent" as finalizing does.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include <fmt/format.h>

#include "common/ids.hpp"
#include "server_schema.hpp"
#include "sqlite_program.hpp"
#include "storage/counters.hpp"

namespace {

using quorvane::storage::document_counter_name;
using quorvane::storage::zero_padded;

struct Options {
    std::string db;
    std::string company;
    long documents = 1000;
    double seconds = 10;
    long batch = 1;
    long group = 0;  // transactions per COMMIT, each in a savepoint; 0: not grouped
    std::optional<std::string> ids_out;
};

struct Line {
    const char* description;
    const char* quantity;
    const char* unit;  // nullptr: NULL
    const char* unit_price;
    const char* vat;
    const char* discount_pct;  // nullptr: NULL
};

constexpr std::string_view relation_id = "R0001";
constexpr std::string_view issue_date = "2025-03-14";
constexpr std::string_view due_date = "2025-04-13";
constexpr int issue_year = 2025;
constexpr Line lines[] = {
    {"Advieswerk", "8", "uur", "95.00", "standard", nullptr},
    {"Reiskosten", "120", "km", "0.23", "zero", nullptr},
    {"Handboek", "2", nullptr, "34.50", "reduced", "10"},
};

using bench::Database;
using bench::fail;
using bench::Statement;
using bench::migrate;

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--db") options.db = value;
        else if (name == "--company") options.company = value;
        else if (name == "--documents") options.documents = std::atol(value);
        else if (name == "--seconds") options.seconds = std::atof(value);
        else if (name == "--batch") options.batch = std::max(1L, std::atol(value));
        else if (name == "--group") options.group = std::max(1L, std::atol(value));
        else if (name == "--ids-out") options.ids_out = value;
        else fail(fmt::format("unknown option {}", name));
    }
    if (argc % 2 == 0 || options.db.empty() || options.company.empty())
        fail("usage: reference_writer --db PATH --company ID [--documents N] [--seconds S] [--batch B | --group G] "
             "[--ids-out FILE]");
    return options;
}

class Writer {
public:
    Writer(Database& db, std::string company) : db_(db), company_(std::move(company)) {}

    void ensure_customer() {
        Statement(db_, "INSERT OR IGNORE INTO companies (id, name) VALUES (?1, ?2)").text(1, company_).text(2, company_).run();
        Statement(db_, "INSERT OR IGNORE INTO relations (company_id, id, name) VALUES (?1, ?2, 'Bench klant')")
            .text(1, company_)
            .text(2, relation_id)
            .run();
    }

    void begin() { begin_.run(); }
    void commit() { commit_.run(); }

    // One draft with its lines; returns its id.
    std::string create_document() {
        std::string id = quorvane::new_uuid_hex();
        insert_invoice_.text(1, company_)
            .text(2, id)
            .text(3, relation_id)
            .text(4, issue_date)
            .text(5, due_date)
            .run();
        std::int64_t line_nr = 0;
        for (const Line& line : lines) {
            insert_line_.text(1, company_)
                .text(2, id)
                .integer(3, ++line_nr)
                .text(4, line.description)
                .text(5, line.quantity)
                .text_or_null(6, line.unit)
                .text(7, line.unit_price)
                .text(8, line.vat)
                .text_or_null(9, line.discount_pct)
                .run();
        }
        return id;
    }

    // Draws the next number and gives it to the draft `id`, as finalizing does.
    void number_document(const std::string& id) {
        raise_counter_.text(1, company_).text(2, counter_).run();
        auto value = read_counter_.text(1, company_).text(2, counter_).run();
        number_.text(1, fmt::format("{}-{}", issue_year, zero_padded(value, 4))).text(2, company_).text(3, id).run();
    }

    // One document in the two transactions the API takes: the create, then the numbering.
    std::string write_document_apart() {
        begin();
        auto id = create_document();
        commit();
        begin();
        number_document(id);
        commit();
        return id;
    }

    // One document in the two transactions the API takes, each inside a savepoint of
    // the caller's transaction (the grouped form).
    std::string write_document_in_savepoints() {
        savepoint_.run();
        auto id = create_document();
        release_.run();
        savepoint_.run();
        number_document(id);
        release_.run();
        return id;
    }

    // One document inside the caller's transaction (seeding).
    std::string write_document() {
        auto id = create_document();
        number_document(id);
        return id;
    }

private:
    Database& db_;
    std::string company_;
    std::string counter_ = document_counter_name("invoice", issue_year);
    Statement begin_{db_, "BEGIN IMMEDIATE"};
    Statement commit_{db_, "COMMIT"};
    Statement savepoint_{db_, "SAVEPOINT job"};
    Statement release_{db_, "RELEASE job"};
    Statement insert_invoice_{db_,
                              "INSERT INTO invoices (company_id, id, number, relation_id, issue_date, due_date, "
                              "currency, reference, notes, status, prices_include_vat, kind, source_id) "
                              "VALUES (?1, ?2, NULL, ?3, ?4, ?5, 'EUR', 'bench', NULL, 'draft', 0, 'invoice', NULL)"};
    Statement insert_line_{db_,
                           "INSERT INTO invoice_lines (company_id, invoice_id, line_nr, description, quantity, unit, "
                           "unit_price, vat, discount_pct, catalog_item_id, line_type) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, NULL, 'item')"};
    Statement raise_counter_{db_,
                             "INSERT INTO sequences (company_id, name, current) VALUES (?1, ?2, 1) "
                             "ON CONFLICT(company_id, name) DO UPDATE SET current = current + 1"};
    Statement read_counter_{db_, "SELECT current FROM sequences WHERE company_id = ?1 AND name = ?2"};
    Statement number_{db_, "UPDATE invoices SET number = ?1, status = 'sent' WHERE company_id = ?2 AND id = ?3"};
};

}  // namespace

int main(int argc, char** argv) {
    Options options = parse_options(argc, argv);
    migrate(options.db);
    Database db{options.db};
    Writer writer{db, options.company};
    writer.ensure_customer();

    std::ofstream ids;
    if (options.ids_out) ids.open(*options.ids_out);
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    auto deadline = start + std::chrono::duration<double>(options.seconds);
    long written = 0;
    const long grouped_documents = std::max(1L, options.group / 2);
    while (written < options.documents && clock::now() < deadline) {
        if (options.group > 0) {
            writer.begin();
            for (long i = 0; i < grouped_documents && written < options.documents; ++i, ++written) {
                auto id = writer.write_document_in_savepoints();
                if (ids.is_open()) ids << id << '\n';
            }
            writer.commit();
            continue;
        }
        if (options.batch == 1) {
            auto id = writer.write_document_apart();
            if (ids.is_open()) ids << id << '\n';
            ++written;
            continue;
        }
        writer.begin();
        for (long i = 0; i < options.batch && written < options.documents; ++i, ++written) {
            auto id = writer.write_document();
            if (ids.is_open()) ids << id << '\n';
        }
        writer.commit();
    }
    double seconds = std::chrono::duration<double>(clock::now() - start).count();
    std::printf("{\"documents\":%ld,\"seconds\":%.3f,\"per_second\":%.1f}\n", written, seconds,
                seconds > 0 ? static_cast<double>(written) / seconds : 0.0);
    return 0;
}
