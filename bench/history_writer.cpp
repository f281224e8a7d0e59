// The seeder of the growth figure: a company as a business builds it over the
// years, written straight into an SQLite file through the C API, with the schema
// of the server's own migrations and the rows its stores write (ids of 32 hex
// digits, numbers from the kind's counter of the issue year, the statuses that
// finalizing and payments give).
//
//   history_writer --db PATH --company ID --recent N [--older M] [--relations R]
//                  [--items I] [--seed S] [--statement-out FILE]
//
// Writes R relations (default 2,000) and I catalogue items (default 500), then N
// documents issued over the last year up to today and M documents of the four
// years before. The recent ones are a business's mix: mostly invoices, with credit
// notes, quotes and orders among them; about 70 % paid (some in two payments),
// some part paid, the rest open (many past their due date), a few drafts. The older
// ones are invoices and credit notes, all paid. Each has 1 to 8 lines, most of
// them catalogue items. The same seed writes the same recent documents, ids
// included, whatever M is: a company of N + M documents holds those of the company
// of N. With --statement-out an MT940 statement is written to FILE whose credits
// pay some of the open invoices (by number, by amount), with debits among them.
// Prints {"documents":N+M,"lines":L,"payments":P,"seconds":S}.
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/dates.hpp"
#include "common/decimal.hpp"
#include "invoicing/amount_rules.hpp"
#include "records/document_records.hpp"
#include "records/enumeration.hpp"
#include "server_schema.hpp"
#include "sqlite_program.hpp"
#include "storage/counters.hpp"

namespace {

using bench::Database;
using bench::fail;
using bench::migrate;
using bench::Statement;
using quorvane::add_days;
using quorvane::Date;
using quorvane::Decimal;
using quorvane::format_date;
using quorvane::records::VatTreatment;

Decimal decimal(std::string_view text) { return Decimal::parse(text).value(); }

struct Options {
    std::string db;
    std::string company;
    long recent = 10000;
    long older = 0;
    long relations = 2000;
    long items = 500;
    std::uint64_t seed = 55;
    std::optional<std::string> statement_out;
};

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--db")
            options.db = value;
        else if (name == "--company")
            options.company = value;
        else if (name == "--recent")
            options.recent = std::atol(value);
        else if (name == "--older")
            options.older = std::atol(value);
        else if (name == "--relations")
            options.relations = std::max(1L, std::atol(value));
        else if (name == "--items")
            options.items = std::max(1L, std::atol(value));
        else if (name == "--seed")
            options.seed = std::strtoull(value, nullptr, 10);
        else if (name == "--statement-out")
            options.statement_out = value;
        else
            fail(fmt::format("unknown option {}", name));
    }
    if (argc % 2 == 0 || options.db.empty() || options.company.empty())
        fail(
            "usage: history_writer --db PATH --company ID --recent N [--older M] [--relations R] [--items I] "
            "[--seed S] [--statement-out FILE]");
    return options;
}

// A fixed sequence of draws (std::mt19937_64 is the same everywhere; the draws are
// mapped by hand).
class Draw {
public:
    explicit Draw(std::uint64_t seed) : engine_(seed) {}
    std::uint64_t below(std::uint64_t n) { return engine_() % n; }
    bool percent(unsigned p) { return below(100) < p; }
    std::string hex_id() { return fmt::format("{:016x}{:016x}", engine_(), engine_()); }

private:
    std::mt19937_64 engine_;
};

// Amounts in cents, written as the server writes decimals ("12.50").
std::string money(std::int64_t cents) {
    const char* sign = cents < 0 ? "-" : "";
    const std::int64_t magnitude = cents < 0 ? -cents : cents;
    return fmt::format("{}{}.{:02}", sign, magnitude / 100, magnitude % 100);
}

struct Item {
    std::string id;
    std::string description;
    std::string unit;
    std::int64_t price_cents;
    VatTreatment vat;
};

constexpr std::array<VatTreatment, 5> vats{VatTreatment::standard, VatTreatment::standard, VatTreatment::standard,
                                           VatTreatment::reduced, VatTreatment::zero};
constexpr std::array<std::string_view, 5> units{"st", "uur", "m2", "kg", "dag"};

class HistoryWriter {
public:
    HistoryWriter(Database& db, const Options& options) : db_(db), options_(options), today_(quorvane::today_local()) {}

    void write() {
        db_.exec("BEGIN IMMEDIATE");
        Statement(db_, "INSERT OR IGNORE INTO companies (id, name) VALUES (?1, ?2)")
            .text(1, options_.company)
            .text(2, options_.company)
            .run();
        write_relations();
        write_items();
        Draw recent(options_.seed);
        for (long i = 0; i < options_.recent; ++i) write_document(recent, true);
        Draw older(options_.seed + 1);
        for (long i = 0; i < options_.older; ++i) write_document(older, false);
        write_counters();
        db_.exec("COMMIT");
    }

    long documents() const { return documents_; }
    long lines() const { return lines_; }
    long payments() const { return payments_; }

    // Credits that pay open invoices (every third by its number, the others by amount
    // and the relation's name), and debits.
    std::string statement() const {
        std::string text = ":20:GROWTH\n:25:NL91ABNA0417164300\n:28C:1/1\n:60F:C000101EUR1000,00\n";
        const std::size_t count = std::min<std::size_t>(open_.size(), 300);
        for (std::size_t i = 0; i < count + count / 4; ++i) {
            const Date booked = add_days(today_, -static_cast<std::int64_t>(i % 60));
            const auto day = fmt::format("{:02}{:02}{:02}", booked.year % 100, booked.month, booked.day);
            if (i >= count) {
                text += fmt::format(":61:{}D{},{:02}NMSCNONREF\n:86:/NAME/LEVERANCIER {}/REMI/INKOOP {}\n", day,
                                    20 + i % 400, i % 100, i % 37, i);
                continue;
            }
            const Open& open = open_[(i * 7919) % open_.size()];
            auto amount = open.amount.to_string();
            if (const auto dot = amount.find('.'); dot != std::string::npos)
                amount[dot] = ',';
            else
                amount += ',';
            const auto remittance = i % 3 == 0 ? "FACTUUR " + open.number : fmt::format("BETALING {}", i);
            text += fmt::format(":61:{}C{}NTRFNONREF\n:86:/EREF/G{:06}/NAME/{}/REMI/{}\n", day, amount, i,
                                open.relation_name, remittance);
        }
        return text + ":62F:C000101EUR1000,00\n";
    }

private:
    struct Open {
        std::string number;
        Decimal amount;
        std::string relation_name;
    };

    void write_relations() {
        Statement insert(db_,
                         "INSERT INTO relations (company_id, id, name, contact, email, telephone, commerce_nr, "
                         "tax_ident, lang, street, postal_code, city, country, iban, segment, created_at) VALUES "
                         "(?1, ?2, ?3, ?4, ?5, NULL, NULL, NULL, 'nl', ?6, ?7, ?8, 'NL', ?9, '', ?10)");
        for (long i = 1; i <= options_.relations; ++i) {
            const auto name = fmt::format("Klant {:04} B.V.", i);
            relation_names_.push_back(name);
            insert.text(1, options_.company)
                .text(2, fmt::format("{:06}", i))
                .text(3, name)
                .text(4, fmt::format("Contact {}", i))
                .text(5, fmt::format("administratie{}@klant{}.example.nl", i, i))
                .text(6, fmt::format("Handelsweg {}", i % 300 + 1))
                .text(7, fmt::format("{} AB", 1000 + i % 8999))
                .text(8, "Utrecht")
                .text(9, fmt::format("NL{:02}BANK{:010}", 10 + i % 89, 1'000'000 + i * 7919))
                .text(10, format_date(add_days(today_, -5 * 365)) + " 09:00:00")
                .run();
        }
    }

    void write_items() {
        Statement insert(db_,
                         "INSERT INTO catalog_items (company_id, id, kind, description, unit, unit_price, vat, "
                         "price_includes_vat, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8)");
        Draw draw(options_.seed + 2);
        for (long i = 1; i <= options_.items; ++i) {
            Item item{fmt::format("ART-{:05}", i), fmt::format("Artikel {} van het assortiment", i),
                      std::string(units[draw.below(units.size())]), 100 + static_cast<std::int64_t>(draw.below(50'000)),
                      vats[draw.below(vats.size())]};
            insert.text(1, options_.company)
                .text(2, item.id)
                .text(3, i % 3 ? "product" : "service")
                .text(4, item.description)
                .text(5, item.unit)
                .text(6, money(item.price_cents))
                .text(7, quorvane::records::enum_text(item.vat))
                .text(8, format_date(add_days(today_, -5 * 365)) + " 09:00:00")
                .run();
            items_.push_back(std::move(item));
        }
    }

    // Writes the lines of document `id`; gives its gross as the server computes it.
    Decimal write_lines(Draw& draw, const std::string& id) {
        std::vector<quorvane::records::InvoiceLine> lines;
        const auto count = 1 + static_cast<std::int64_t>(draw.below(8));
        for (std::int64_t nr = 1; nr <= count; ++nr) {
            const Item& item = items_[draw.below(items_.size())];
            quorvane::records::InvoiceLine line;
            line.line_nr = nr;
            line.quantity = std::to_string(1 + draw.below(12));
            if (draw.percent(85)) {
                line.description = item.description;
                line.unit = item.unit;
                line.unit_price = money(item.price_cents);
                line.vat = item.vat;
                line.catalog_item_id = item.id;
            } else {
                line.description = fmt::format("Werkzaamheden {}", nr);
                line.unit_price = money(500 + static_cast<std::int64_t>(draw.below(90'000)));
                line.vat = vats[draw.below(vats.size())];
            }
            insert_line_.text(1, options_.company)
                .text(2, id)
                .integer(3, nr)
                .text(4, line.description)
                .text(5, line.quantity)
                .text_or_null(6, line.unit ? line.unit->c_str() : nullptr)
                .text(7, line.unit_price)
                .text(8, quorvane::records::enum_text(line.vat))
                .text_or_null(9, line.catalog_item_id ? line.catalog_item_id->c_str() : nullptr)
                .run();
            lines.push_back(std::move(line));
            ++lines_;
        }
        auto totals = quorvane::invoicing::compute_totals(lines, false);
        if (!totals) fail("a seeded document has no totals");
        return totals->gross;
    }

    struct Kind {
        std::string_view kind;
        std::string_view counter;
        std::string_view prefix;
    };

    static Kind kind_of(Draw& draw, bool recent) {
        const auto roll = draw.below(100);
        if (roll < 8) return {"credit_note", "credit", "CN-"};
        if (recent && roll < 15) return {"quote", "quote", "OFF-"};
        if (recent && roll < 20) return {"order", "order", "ORD-"};
        return {"invoice", "invoice", ""};
    }

    void pay(const std::string& id, const Decimal& amount, Date on, Draw& draw) {
        on = std::min(on, today_);
        insert_payment_.text(1, options_.company)
            .text(2, draw.hex_id())
            .text(3, id)
            .text(4, amount.to_string())
            .text(5, format_date(on))
            .text(6, draw.percent(60) ? "bank" : "manual")
            .text(7, format_date(on) + " 12:00:00")
            .run();
        ++payments_;
    }

    void write_document(Draw& draw, bool recent) {
        const auto back =
            recent ? static_cast<std::int64_t>(draw.below(365)) : 365 + static_cast<std::int64_t>(draw.below(4 * 365));
        const Date issued = add_days(today_, -back);
        const Kind kind = kind_of(draw, recent);
        const std::string id = draw.hex_id();
        const std::int64_t relation = static_cast<std::int64_t>(draw.below(relation_names_.size()));
        const bool draft = recent && draw.percent(4);
        std::optional<std::string> number;
        if (!draft) {
            const auto counter = quorvane::storage::document_counter_name(kind.counter, issued.year);
            number = fmt::format("{}{}-{}", kind.prefix, issued.year,
                                 quorvane::storage::zero_padded(++counters_[counter], 4));
        }
        const auto created = fmt::format("{} {:02}:{:02}:{:02}", format_date(issued), 8 + draw.below(10),
                                         draw.below(60), draw.below(60));
        insert_invoice_.text(1, options_.company)
            .text(2, id)
            .text(3, kind.kind)
            .text_or_null(4, number ? number->c_str() : nullptr)
            .text(5, fmt::format("{:06}", relation + 1))
            .text(6, format_date(issued))
            .text(7, format_date(add_days(issued, draw.percent(50) ? 14 : 30)))
            .text(8, draft ? "draft" : "sent")
            .text(9, created)
            .run();
        ++documents_;
        const Decimal gross = write_lines(draw, id);
        if (draft || kind.kind != "invoice") return;
        settle(draw, id, *number, gross, issued, recent, relation);
    }

    // Payments and the status they give: paid, part paid or still open.
    void settle(Draw& draw, const std::string& id, const std::string& number, const Decimal& gross, Date issued,
                bool recent, std::int64_t relation) {
        const auto roll = draw.below(100);
        const Date paid_on = add_days(issued, 3 + static_cast<std::int64_t>(draw.below(40)));
        const bool large = gross > decimal("60.00");
        std::string_view status = "sent";
        Decimal open = gross;
        // A payment dated after today has not come in yet.
        const bool came_in = paid_on <= today_;
        if (!recent || (came_in && roll < 66)) {
            pay(id, gross, paid_on, draw);
            status = "paid";
        } else if (came_in && roll < 74 && large && add_days(paid_on, 10) <= today_) {
            pay(id, decimal("25.00"), paid_on, draw);
            pay(id, gross.sub(decimal("25.00")).value(), add_days(paid_on, 10), draw);
            status = "paid";
        } else if (came_in && roll < 82 && large) {
            pay(id, decimal("50.00"), paid_on, draw);
            status = "partially_paid";
            open = gross.sub(decimal("50.00")).value();
        }
        if (status != "sent") set_status_.text(1, status).text(2, options_.company).text(3, id).run();
        if (status != "paid") open_.push_back({number, open, relation_names_[static_cast<std::size_t>(relation)]});
    }

    void write_counters() {
        Statement insert(db_, "INSERT OR REPLACE INTO sequences (company_id, name, current) VALUES (?1, ?2, ?3)");
        for (const auto& [name, value] : counters_)
            insert.text(1, options_.company).text(2, name).integer(3, value).run();
        insert.text(1, options_.company).text(2, "relation").integer(3, options_.relations).run();
        insert.text(1, options_.company).text(2, "catalog").integer(3, options_.items).run();
    }

    Database& db_;
    const Options& options_;
    Date today_;
    std::vector<std::string> relation_names_;
    std::vector<Item> items_;
    std::map<std::string, std::int64_t> counters_;
    std::vector<Open> open_;
    long documents_ = 0;
    long lines_ = 0;
    long payments_ = 0;
    Statement insert_invoice_{db_,
                              "INSERT INTO invoices (company_id, id, kind, number, source_id, relation_id, "
                              "issue_date, due_date, currency, reference, notes, status, prices_include_vat, "
                              "created_at) VALUES (?1, ?2, ?3, ?4, NULL, ?5, ?6, ?7, 'EUR', NULL, NULL, ?8, 0, ?9)"};
    Statement insert_line_{db_,
                           "INSERT INTO invoice_lines (company_id, invoice_id, line_nr, line_type, description, "
                           "quantity, unit, unit_price, vat, discount_pct, catalog_item_id) "
                           "VALUES (?1, ?2, ?3, 'item', ?4, ?5, ?6, ?7, ?8, NULL, ?9)"};
    Statement insert_payment_{db_,
                              "INSERT INTO payments (company_id, id, invoice_id, amount, paid_on, method, reference, "
                              "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL, ?7)"};
    Statement set_status_{db_, "UPDATE invoices SET status = ?1 WHERE company_id = ?2 AND id = ?3"};
};

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    migrate(options.db);
    Database db{options.db};
    // The random ids of a large history spread its inserts over the whole file: a
    // page cache that holds its indexes keeps the writer from reading them back.
    db.exec("PRAGMA cache_size = -262144");
    const auto start = std::chrono::steady_clock::now();
    HistoryWriter writer{db, options};
    writer.write();
    if (options.statement_out) {
        std::ofstream out(*options.statement_out, std::ios::binary);
        out << writer.statement();
        if (!out) fail(fmt::format("cannot write {}", *options.statement_out));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("{\"documents\":%ld,\"lines\":%ld,\"payments\":%ld,\"seconds\":%.3f}\n", writer.documents(),
                writer.lines(), writer.payments(), seconds);
    return 0;
}
