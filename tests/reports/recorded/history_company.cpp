/*
 * Fills a test server with several years of one company's records: relations, documents with
 * lines, payments, counters, dunning letters and a bank statement. Everything but the statement is
 * first drawn in memory, relations before the documents that pick from them, and then stored in
 * one transaction; the statement goes through the API afterwards, because it is matched against
 * stored rows. Random choices come from one engine with a fixed seed, so adding, dropping or
 * moving a draw changes all that is drawn after it. Odd cases such as unreadable dates, missing
 * lines and deleted relations are placed by document index instead, so they turn up at known
 * places.
 */
#include "history_company.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/decimal.hpp"
#include "common/try.hpp"
#include "http/app_state.hpp"
#include "invoicing/amount_rules.hpp"
#include "records/document_records.hpp"
#include "records/enumeration.hpp"
#include "storage/pool.hpp"

namespace quorvane::testing {
namespace {

using records::DocKind;
using records::InvoiceLine;

// The SQL of the statement import spells out this same id, so the two must change together.
constexpr std::string_view company = "default";

// Draws from a fixed sequence: std::mt19937_64 is the same everywhere, and the
// draws are mapped by hand (the standard distributions are not).
class Draw {
public:
    explicit Draw(std::uint64_t seed) : engine_(seed) {}
    // Gives 0 to n - 1 and uses up one engine value; n must not be 0.
    std::uint64_t below(std::uint64_t n) { return engine_() % n; }
    // True for p of the 100 possible draws: 0 is never true, 100 always is.
    bool percent(unsigned p) { return below(100) < p; }
    template <typename T, std::size_t N>
    const T& pick(const std::array<T, N>& from) {
        // An entry listed twice in the table is twice as likely.
        return from[below(N)];
    }
    // A 32-digit hex id, as new ids are written.
    std::string hex_id() { return fmt::format("{:016x}{:016x}", engine_(), engine_()); }

private:
    std::mt19937_64 engine_;
};

// An invoices row with its lines, held in memory until all documents are drawn.
struct Doc {
    std::string id;
    DocKind kind = DocKind::invoice;
    // Empty exactly while the document is a draft.
    std::optional<std::string> number;
    // The quote an order came from, or the invoice a credit note corrects.
    std::optional<std::string> source_id;
    std::string relation_id;
    std::string issue_date;  // as stored; a few do not read as a date
    std::optional<std::string> due_date;
    std::optional<std::string> reference;
    std::optional<std::string> notes;
    std::string status = "draft";
    bool prices_include_vat = false;
    std::string created_at;
    std::vector<InvoiceLine> lines;
    // Not stored with the document; payments, letters and the statement's credits derive their
    // amounts from it.
    Decimal gross;
};

// Has no id of its own: write_payments gives one by position in the list.
struct Payment {
    std::string invoice_id;
    std::string amount;
    std::string paid_on;
};

constexpr std::array<std::string_view, 24> first_names{
    "Bakkerij",   "Garage",   "Studio",  "Kwekerij",   "Drukkerij",   "Fietsen",     "Bloemen",  "Adviesbureau",
    "Loodgieter", "Café",     "Atelier", "Reisbureau", "Installatie", "Schilder",    "Kapsalon", "Boekhandel",
    "Hoveniers",  "Slagerij", "Tegels",  "Transport",  "Software",    "Zeilmakerij", "Optiek",   "Kaasboer"};
constexpr std::array<std::string_view, 20> last_names{
    "De Vries", "Jansen",   "Bakker", "Visser",  "Smit",     "Meijer", "De Boer", "Mulder", "Bos",     "Vos",
    "Peters",   "Hendriks", "Dekker", "Brouwer", "Van Dijk", "Müller", "Øster",   "Çelik",  "Lefèvre", "Ng"};
// Names that a CSV writer or a grouping by name must take as they are.
constexpr std::array<std::string_view, 6> awkward_names{R"(Bakkerij "De Korst")", "Jansen, Pietersen & Zn.",
                                                        "Puntkomma; BV",          "  Spaties rondom  ",
                                                        "Emoji 🍞 winkel",         "'Quote' Holding"};

// "1" stands here twice, so a quarter of the priced lines have quantity 1.
constexpr std::array<std::string_view, 8> quantities{"1", "1", "2", "3", "0.5", "1.25", "12", "0.333"};
// A discount of "0" is stored as a value, unlike a line without any discount.
constexpr std::array<std::string_view, 4> discounts{"10", "5.5", "0", "25"};
constexpr std::array<std::string_view, 6> units{"st", "uur", "m2", "kg", "dag", "km"};
// A few stored issue dates that do not read as a date (read as 1970-01-01), and a
// few that read but are not written as the server writes dates.
constexpr std::array<std::string_view, 6> unreadable_dates{"",           "2026-02-30", "20-11-2026",
                                                           "geen datum", "2026/11/05", "2025-13-01"};
constexpr std::array<std::string_view, 3> loose_dates{"2026-3-5", "2026-11-2", " 2026-10-07"};

std::string time_of_day(Draw& draw) {
    return fmt::format("{:02}:{:02}:{:02}", 8 + draw.below(10), draw.below(60), draw.below(60));
}

// Whole cents to text with two decimals: 12345 gives "123.45" and 5 gives "0.05".
std::string money(std::uint64_t cents) { return fmt::format("{}.{:02}", cents / 100, cents % 100); }

// For literals that are known to parse; the result is taken without a check.
Decimal decimal(std::string_view text) { return Decimal::parse(text).value(); }

// Gives one to five lines, numbered from 1 without gaps.
std::vector<InvoiceLine> lines_of(Draw& draw) {
    std::vector<InvoiceLine> lines;
    const auto count = 1 + draw.below(5);
    for (std::uint64_t nr = 1; nr <= count; ++nr) {
        InvoiceLine line;
        line.line_nr = static_cast<std::int64_t>(nr);
        if (nr > 1 && draw.percent(10)) {
            line.line_type = records::LineType::text;
            line.description = "Toelichting bij de regels hierboven";
            line.quantity = "0";
            line.unit_price = "0";
            lines.push_back(std::move(line));
            continue;
        }
        line.description = fmt::format("Werk {} ({})", nr, draw.below(500) + 1);
        line.quantity = std::string(draw.pick(quantities));
        if (draw.percent(60)) line.unit = std::string(draw.pick(units));
        // One price in twenty has four decimals (1.0000 to 90.9999), which makes the totals round;
        // the others run from 1.00 to 1800.99.
        line.unit_price = draw.percent(5) ? fmt::format("{}.{:04}", draw.below(90) + 1, draw.below(10000))
                                          : money(100 + draw.below(180'000));
        // One draw shared out in bands: 60% standard, 20% reduced, 8% zero, 6% exempt and 6%
        // reverse. A draw of 85, for example, gives zero.
        const auto vat = draw.below(100);
        line.vat = vat < 60   ? records::VatTreatment::standard
                   : vat < 80 ? records::VatTreatment::reduced
                   : vat < 88 ? records::VatTreatment::zero
                   : vat < 94 ? records::VatTreatment::exempt
                              : records::VatTreatment::reverse;
        if (draw.percent(15)) line.discount_pct = std::string(draw.pick(discounts));
        // Ids 000001 to 000500; this writer adds no catalog items to go with them.
        if (draw.percent(30)) line.catalog_item_id = fmt::format("{:06}", draw.below(500) + 1);
        lines.push_back(std::move(line));
    }
    return lines;
}

// Who the documents are for; relation i has id "00000i" as the relation counter gives.
struct Relation {
    std::string id;
    std::string name;
    std::optional<std::string> iban;
};

// The first six relations take the awkward names. Every 50th repeats the name of the one 39 ids
// before it: 000050 is named like 000011. Ids 000007 and 000008, which are deleted later, exist
// only when at least eight relations are asked for.
std::vector<Relation> relations_of(Draw& draw, std::size_t count) {
    std::vector<Relation> relations;
    for (std::size_t i = 1; i <= count; ++i) {
        Relation relation{fmt::format("{:06}", i), "", std::nullopt};
        if (i <= awkward_names.size())
            relation.name = awkward_names[i - 1];
        else if (i % 50 == 0)
            relation.name = relations[i - 40].name;  // the same name as another relation
        else
            relation.name = fmt::format("{} {}", draw.pick(first_names), draw.pick(last_names));
        // The account number grows with i, so no two relations share an IBAN; relation 1 would get
        // NL11BANK0001007919. About 30% have none, but the draw is made for each.
        if (draw.percent(70)) relation.iban = fmt::format("NL{:02}BANK{:010}", 10 + i % 89, 1'000'000 + i * 7919);
        relations.push_back(std::move(relation));
    }
    return relations;
}

// Good for one history: write() adds to the members and never clears them.
class HistoryWriter {
public:
    explicit HistoryWriter(const HistoryShape& shape) : shape_(shape), draw_(20261120) {}

    // Draws everything before the transaction starts; the write steps only copy the members into
    // rows and draw nothing.
    void write(TestServer& server) {
        relations_ = relations_of(draw_, shape_.relations);
        for (std::size_t i = 0; i < shape_.documents; ++i) add_document(i);
        auto done = server.state().pool->transaction_sync([&](storage::Connection& conn) -> storage::Result<void> {
            QV_CHECK(write_relations(conn));
            QV_CHECK(write_documents(conn));
            QV_CHECK(write_payments(conn));
            QV_CHECK(write_counters(conn));
            QV_CHECK(write_letters(conn));
            // Relations removed after their documents were written.
            for (const auto& gone : {"000007", "000008"})
                QV_CHECK(conn.execute("DELETE FROM relations WHERE company_id = ?1 AND id = ?2", {company, gone}));
            return {};
        });
        // A failed ASSERT leaves the function at once, so the import is not tried on a database
        // without the history. This also requires the function to return void.
        ASSERT_TRUE(done.has_value()) << done.error().message;
        import_statement(server);
    }

private:
    // A day within five years around today, the last year's days drawn more often.
    Date issue_day() {
        // In 45% of the draws 0 to 364 days back, otherwise 365 to 1824. It is drawn even when one
        // of the branches below replaces it.
        const std::int64_t back = draw_.percent(45) ? static_cast<std::int64_t>(draw_.below(365))
                                                    : static_cast<std::int64_t>(draw_.below(4 * 365)) + 365;
        // Issue dates 1 to 70 days ahead of today.
        if (draw_.percent(3)) return add_days(shape_.today, static_cast<std::int64_t>(draw_.below(70)) + 1);
        if (draw_.percent(2)) return shape_.today;
        return add_days(shape_.today, -back);
    }

    std::string created_at_of(Date issued) {
        // Several documents in the same second as the one before them.
        if (!docs_.empty() && draw_.percent(12)) return docs_.back().created_at;
        // A document issued in the future is still created today at the latest.
        const Date made = std::min(issued, shape_.today);
        return fmt::format("{} {}", format_date(made), time_of_day(draw_));
    }

    // Of 100 documents about 70 are invoices and 10 each are credit notes, quotes and orders.
    DocKind kind_of() {
        const auto k = draw_.below(100);
        return k < 70 ? DocKind::invoice : k < 80 ? DocKind::credit_note : k < 90 ? DocKind::quote : DocKind::order;
    }

    // Two dates run side by side: `issued` is the day drawn, doc.issue_date the text stored, which
    // may be replaced below. Due date, creation time and payments follow the day drawn; the number
    // follows the stored text.
    void add_document(std::size_t index) {
        Doc doc;
        doc.id = draw_.hex_id();
        doc.kind = kind_of();
        const Date issued = issue_day();
        doc.issue_date = format_date(issued);
        // Hits documents 17, 348, 679 and so on, taking the next text each time: 348 gets
        // "2026-02-30".
        if (index % 331 == 17) doc.issue_date = unreadable_dates[(index / 331) % unreadable_dates.size()];
        // Hits documents 101, 658, 1215 and so on, and wins if both rules meet at one index.
        if (index % 557 == 101) doc.issue_date = loose_dates[(index / 557) % loose_dates.size()];
        doc.created_at = created_at_of(issued);
        // Every 97th document goes to a relation that will be deleted.
        doc.relation_id =
            index % 97 == 5 ? (index % 2 ? "000007" : "000008") : relations_[draw_.below(relations_.size())].id;
        // About 8% have no due date; the others are due 14 or 30 days after the day drawn, even if
        // the stored issue date does not read.
        if (!draw_.percent(8)) {
            const std::int64_t terms = draw_.percent(50) ? 14 : 30;
            doc.due_date = format_date(add_days(issued, terms));
        }
        if (draw_.percent(20)) doc.reference = fmt::format("PO-{}", draw_.below(100000));
        if (draw_.percent(10)) doc.notes = "Betaling binnen de termijn, graag onder vermelding van het nummer.";
        doc.prices_include_vat = draw_.percent(15);
        // Documents 3, 616 and so on have no lines, and therefore stay drafts below.
        doc.lines = index % 613 == 3 ? std::vector<InvoiceLine>{} : lines_of(draw_);
        auto totals = invoicing::compute_totals(doc.lines, doc.prices_include_vat);
        ASSERT_TRUE(totals.has_value());
        doc.gross = totals->gross;
        const bool draft = doc.lines.empty() || draw_.percent(7);
        // Must come before the document is added to docs_: settle() notes docs_.size() as the
        // index this document is about to get.
        if (!draft) number_and_settle(doc, issued);
        docs_.push_back(std::move(doc));
    }

    // The number finalizing gives (the counter of the kind and the year the stored
    // issue date reads as), then the status and payments of the document's life.
    void number_and_settle(Doc& doc, Date issued) {
        const int year = parse_date(doc.issue_date).value_or(Date{}).year;
        const auto& word = invoicing_word(doc.kind);
        // A counter not seen before starts at 0, so the first number is 1. Numbers follow the
        // order of drawing, not the issue dates. The third invoice of 2026 raises "invoice-2026"
        // to 3 and becomes 2026-0003; a third credit note would be CN-2026-0003.
        const auto value = ++counters_[fmt::format("{}-{}", word.counter, year)];
        doc.number = fmt::format("{}{}-{:04}", word.prefix, year, value);
        doc.status = "sent";
        // Each state is equally likely. The quote is remembered as a possible source for later
        // orders, and is never paid.
        if (doc.kind == DocKind::quote) {
            static constexpr std::array<std::string_view, 4> quote_states{"sent", "accepted", "rejected", "expired"};
            doc.status = draw_.pick(quote_states);
            quotes_.push_back(doc.id);
            return;
        }
        // About half refer to a quote numbered earlier, whatever its relation; without any quote
        // yet, no draw is made for it.
        if (doc.kind == DocKind::order) {
            if (draw_.percent(40)) doc.status = "accepted";
            if (!quotes_.empty() && draw_.percent(50)) doc.source_id = quotes_[draw_.below(quotes_.size())];
            return;
        }
        // Takes its source from the invoices numbered so far, and returns before settle(), so a
        // credit note gets no payments and never counts as open.
        if (doc.kind == DocKind::credit_note) {
            if (!invoices_.empty() && draw_.percent(70)) doc.source_id = invoices_[draw_.below(invoices_.size())];
            return;
        }
        invoices_.push_back(doc.id);
        settle(doc, issued);
    }

    // The counter's name and the prefix of the printed number differ: credit notes count under
    // "credit" but are numbered with "CN-".
    struct Word {
        std::string_view counter;
        std::string_view prefix;
    };
    // Indexed by the numeric value of the kind, so the table must keep the order of the DocKind
    // enumerators.
    static const Word& invoicing_word(DocKind kind) {
        static const std::array<Word, 4> words{Word{"invoice", ""}, Word{"quote", "OFF-"}, Word{"order", "ORD-"},
                                               Word{"credit", "CN-"}};
        return words[static_cast<std::size_t>(kind)];
    }

    // A payment never lies in the future: a later day becomes today.
    void pay(const Doc& doc, const Decimal& amount, Date on) {
        payments_.push_back({doc.id, amount.to_string(), format_date(std::min(on, shape_.today))});
    }

    // One roll decides how the invoice ended. Older than 120 days: below 80 paid in full, 80 to 83
    // in two parts, 84 and 85 in part, 86 overpaid, the rest left as sent. Newer ones: below 45,
    // to 52, to 61, to 63, then 64 cancelled and 65 overdue.
    void settle(Doc& doc, Date issued) {
        const bool old = add_days(issued, 120) < shape_.today;
        const auto roll = draw_.below(100);
        const Date paid_on = add_days(issued, static_cast<std::int64_t>(draw_.below(40)) + 3);
        // Parts of 25.00 or 40.00 need a total well above them, so something positive is always
        // left. A smaller invoice whose roll falls in those bands drops through to the overpaid
        // branch.
        const bool big = doc.gross > decimal("60.00");
        if (roll < (old ? 80u : 45u)) {
            pay(doc, doc.gross, paid_on);
            doc.status = "paid";
        } else if (roll < (old ? 84u : 53u) && big) {
            // Paid in two parts.
            pay(doc, decimal("25.00"), paid_on);
            pay(doc, doc.gross.sub(decimal("25.00")).value(), add_days(paid_on, 9));
            doc.status = "paid";
        } else if (roll < (old ? 86u : 62u) && big) {
            pay(doc, decimal("40.00"), paid_on);
            doc.status = "partially_paid";
        } else if (roll < (old ? 87u : 64u)) {
            // More than the total.
            pay(doc, doc.gross.add(decimal("10.00")).value(), paid_on);
            doc.status = "paid";
        } else if (roll < 66) {
            // Statuses the server reads but no longer writes itself.
            doc.status = roll % 2 ? "overdue" : "cancelled";
        }
        // Paid and cancelled invoices end here; only the others can get letters or be paid by the
        // statement.
        if (doc.status != "sent" && doc.status != "partially_paid" && doc.status != "overdue") return;
        // Some open invoices with a stored due date that does not read as a date.
        if (open_.size() % 40 == 7) doc.due_date = open_.size() % 80 == 7 ? "binnenkort" : "2026-13-01";
        open_.push_back(docs_.size());
    }

    storage::Result<void> write_relations(storage::Connection& conn) {
        for (const auto& r : relations_)
            QV_CHECK(
                conn.execute("INSERT INTO relations (company_id, id, name, iban, created_at) VALUES "
                             "(?1, ?2, ?3, ?4, '2021-12-01 09:00:00')",
                             {company, r.id, r.name, r.iban}));
        return {};
    }

    // Each document is inserted before its lines, which refer to it.
    storage::Result<void> write_documents(storage::Connection& conn) {
        for (const auto& d : docs_) {
            QV_CHECK(conn.execute(
                "INSERT INTO invoices (company_id, id, kind, number, source_id, relation_id, issue_date, due_date, "
                "currency, reference, notes, status, prices_include_vat, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                "?7, ?8, 'EUR', ?9, ?10, ?11, ?12, ?13)",
                {company, d.id, records::enum_text(d.kind), d.number, d.source_id, d.relation_id, d.issue_date,
                 d.due_date, d.reference, d.notes, d.status, d.prices_include_vat, d.created_at}));
            for (const auto& l : d.lines)
                QV_CHECK(conn.execute(
                    "INSERT INTO invoice_lines (company_id, invoice_id, line_nr, line_type, description, quantity, "
                    "unit, unit_price, vat, discount_pct, catalog_item_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                    "?9, ?10, ?11)",
                    {company, d.id, l.line_nr, records::enum_text(l.line_type), l.description, l.quantity, l.unit,
                     l.unit_price, records::enum_text(l.vat), l.discount_pct, l.catalog_item_id}));
        }
        return {};
    }

    storage::Result<void> write_payments(storage::Connection& conn) {
        // Ids are the position as 32 hex digits, so they begin with zeros. The import relies on
        // that to tell the payment it books itself from these.
        for (std::size_t i = 0; i < payments_.size(); ++i) {
            const auto& p = payments_[i];
            QV_CHECK(
                conn.execute("INSERT INTO payments (company_id, id, invoice_id, amount, paid_on, method, "
                             "reference, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL, ?7)",
                             {company, fmt::format("{:032x}", i + 1), p.invoice_id, p.amount, p.paid_on,
                              i % 3 ? "manual" : "bank", p.paid_on + " 12:00:00"}));
        }
        return {};
    }

    // Stores the last number given out, so that numbering on the server goes on after the history.
    // The relation counter includes the two relations deleted later.
    storage::Result<void> write_counters(storage::Connection& conn) {
        for (const auto& [name, value] : counters_)
            QV_CHECK(conn.execute("INSERT INTO sequences (company_id, name, current) VALUES (?1, ?2, ?3)",
                                  {company, name, value}));
        QV_CHECK(conn.execute("INSERT INTO sequences (company_id, name, current) VALUES (?1, 'relation', ?2)",
                              {company, static_cast<std::int64_t>(relations_.size())}));
        return {};
    }

    // First and second letters for some of the open invoices.
    storage::Result<void> write_letters(storage::Connection& conn) {
        // Every ninth open invoice gets one letter, with ordinals 1 and 2 in turn (i = 0, 9, 18
        // give 1, 2, 1), sent i % 40 days before today.
        for (std::size_t i = 0; i < open_.size(); i += 9) {
            const Doc& d = docs_[open_[i]];
            const auto ordinal = static_cast<std::int64_t>(1 + i % 2);
            QV_CHECK(conn.execute(
                "INSERT INTO dunning_log (company_id, id, invoice_id, level_ordinal, channel, "
                "sent_at, amount_due, costs) VALUES (?1, ?2, ?3, ?4, 'email', ?5, ?6, '0')",
                {company, fmt::format("letter-{:04}", i), d.id, ordinal,
                 format_date(add_days(shape_.today, -static_cast<std::int64_t>(i % 40))) + "T09:30:00+01:00",
                 d.gross.to_string()}));
        }
        return {};
    }

    // One MT940 statement whose credits pay some open invoices (by number, by the
    // relation's IBAN, by amount alone), with debits and lines that match nothing.
    std::string statement() {
        std::string text = ":20:STMT-HISTORY\n:25:NL91ABNA0417164300\n:28C:1/1\n:60F:C261001EUR1000,00\n";
        // Forty entries, one a day, from 45 to 6 days before today.
        for (std::size_t i = 0; i < 40; ++i) {
            const Date booked = add_days(shape_.today, -45 + static_cast<std::int64_t>(i));
            const auto yymmdd = fmt::format("{:02}{:02}{:02}", booked.year % 100, booked.month, booked.day);
            std::string amount;
            std::string details;
            // Every fourth entry is a debit, as are all entries from three times the number of
            // open invoices on. With no open invoice the second condition also keeps the remainder
            // below from dividing by zero.
            if (i % 4 != 3 && i < open_.size() * 3) {
                // Steps of seven spread the credits over the open invoices; the first entry always
                // pays open_[0], which import_statement books.
                const Doc& d = docs_[open_[(i * 7) % open_.size()]];
                const auto name = relation_name(d.relation_id);
                amount = d.gross.to_string();
                // The number can be dereferenced because open_ holds numbered invoices only.
                if (i % 4 == 0) details = fmt::format("/NAME/{}/REMI/Factuur {}", name, *d.number);
                if (i % 4 == 1) details = fmt::format("/NAME/{}/REMI/Betaling/IBAN/{}", name, relation_iban(d));
                if (i % 4 == 2) details = fmt::format("/NAME/{}/REMI/Onze referentie {}", name, i);
                text += fmt::format(":61:{}C{}NTRFNONREF\n:86:{}\n", yymmdd, comma(amount), details);
            } else {
                // Amounts grow with i: entry 3 is a debit of 13,03.
                text += fmt::format(":61:{}D{},{:02}NMSCNONREF\n:86:/NAME/Leverancier {}/REMI/Inkoop\n", yymmdd, 10 + i,
                                    i, i);
            }
        }
        return text + ":62F:C261119EUR1000,00\n";
    }

    // MT940 amounts use a decimal comma: "121.50" becomes "121,50" and "5" becomes "5,00".
    static std::string comma(std::string amount) {
        if (const auto dot = amount.find('.'); dot != std::string::npos)
            amount[dot] = ',';
        else
            amount += ",00";
        return amount;
    }

    // Searches the drawn relations, not the database, so the deleted ones still have their name
    // here.
    std::string relation_name(const std::string& id) const {
        for (const auto& r : relations_)
            if (r.id == id) return r.name;
        return "Onbekend";
    }

    // The fallback serves both an unknown relation and one without an IBAN.
    std::string relation_iban(const Doc& d) const {
        for (const auto& r : relations_)
            if (r.id == d.relation_id && r.iban) return *r.iban;
        return "NL00NONE0000000000";
    }

    // Imports the statement through the API, gives its rows fixed ids and times (the
    // server draws ids and takes the clock), then books one line and ignores another.
    void import_statement(TestServer& server) {
        const auto body = nlohmann::json{{"content", statement()}, {"filename", "historie.sta"}}.dump();
        const auto res = server.post_json("/api/v1/bankimport", body);
        ASSERT_EQ(res.status, 200) << res.body;
        // Gives every statement of the company the same id, so it must be the only one. The
        // entries are pointed to the new id right after.
        server.exec(
            "UPDATE bank_statements SET id = 'a0000000000000000000000000000001', imported_at = "
            "'2026-11-19 08:00:00' WHERE company_id = 'default'");
        server.exec(
            "UPDATE bank_entries SET statement_id = 'a0000000000000000000000000000001', "
            "created_at = '2026-11-19 08:00:00' WHERE company_id = 'default'");
        // The rank of the entry's bank_ref, as 31 hex digits after a "b": the smallest reference
        // gets b followed by thirty zeros and a 1. The ids are distinct only as long as the
        // references are.
        server.exec(
            "UPDATE bank_entries SET id = printf('b%031x', (SELECT count(*) FROM bank_entries AS e WHERE "
            "e.company_id = bank_entries.company_id AND e.bank_ref <= bank_entries.bank_ref)) "
            "WHERE company_id = 'default'");
        // Needs at least one open invoice in the history.
        const Doc& booked = docs_[open_[0]];
        // Ordering by the ids just fixed makes the choice repeatable when several credits have
        // this amount.
        const auto entry = server.scalar(
            "SELECT id FROM bank_entries WHERE company_id = 'default' AND status = "
            "'unmatched' AND amount = ?1 ORDER BY id LIMIT 1",
            {booked.gross.to_string()});
        // An empty text means that no unmatched entry has this amount.
        ASSERT_FALSE(entry.empty());
        // Runs after the ids are replaced, since the entry is addressed by its new id.
        const auto confirmed = server.post_json("/api/v1/bankimport/entries/" + entry + "/confirm",
                                                nlohmann::json{{"invoice_id", booked.id}}.dump());
        ASSERT_EQ(confirmed.status, 200) << confirmed.body;
        // Debits are the entries stored with a minus sign; the first by id is ignored.
        const auto debit = server.scalar(
            "SELECT id FROM bank_entries WHERE company_id = 'default' AND amount LIKE '-%' ORDER BY id "
            "LIMIT 1");
        const auto ignored = server.post_json("/api/v1/bankimport/entries/" + debit + "/ignore", "{}");
        ASSERT_EQ(ignored.status, 200) << ignored.body;
        // The booking's payment, drawn id and clock time, made fixed as well.
        server.exec(
            "UPDATE payments SET id = 'c0000000000000000000000000000001', created_at = '2026-11-19 08:05:00' "
            "WHERE company_id = 'default' AND length(id) = 32 AND id NOT LIKE '0000%'");
    }

    HistoryShape shape_;
    Draw draw_;
    std::vector<Relation> relations_;
    // Must keep its order once filled, as open_ refers to documents by position.
    std::vector<Doc> docs_;
    std::vector<Payment> payments_;
    // Keyed by counter name and year, such as "invoice-2026"; the value is the last number used.
    std::map<std::string, std::int64_t> counters_;
    // Ids of all numbered invoices so far, paid ones included.
    std::vector<std::string> invoices_;
    std::vector<std::string> quotes_;
    std::vector<std::size_t> open_;  // indexes into docs_ of unpaid numbered invoices
};

}  // namespace

// The ids are fixed, so one server takes this history once. A failed assertion inside is recorded
// by GoogleTest, but this function still returns normally.
void seed_history(TestServer& server, const HistoryShape& shape) { HistoryWriter(shape).write(server); }

}  // namespace quorvane::testing
