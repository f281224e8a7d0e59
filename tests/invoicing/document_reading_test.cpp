// for_each_document: which documents it hands on, in which order (ties included),
// each with its own lines, and what a stored row it cannot read gives; and the
// other reads of a selection picking what it picks.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "common/try.hpp"
#include "invoicing/amount_rules.hpp"
#include "invoicing/document_reads.hpp"
#include "invoicing/service.hpp"
#include "invoicing/store.hpp"
#include "support/log_capture.hpp"
#include "support/temp_database.hpp"
#include "support/text_lines.hpp"

namespace quorvane::invoicing {
namespace {

using records::DocKind;
using records::Invoice;
using records::InvoiceStatus;
using testing::TempDatabase;
using Order = DocumentSelection::Order;
using Ids = std::vector<std::string>;

// A selection: kind and status (none: any), numbered only, order.
DocumentSelection picking(std::optional<DocKind> kind = {}, std::optional<InvoiceStatus> status = {},
                          bool numbered_only = false, Order order = Order::newest_created) {
    // Positional initialisation: it relies on DocumentSelection declaring kind, status,
    // numbered_only and order as its first fields, in that order. The fields not given here
    // (kinds, reach, amounts_only) keep their defaults.
    return {kind, status, numbered_only, order};
}
DocumentSelection in_order(Order order) { return picking({}, {}, false, order); }

// What one for_each_document call handed on.
struct Reading {
    // A list rather than one number, so comparing it with {3} checks two things at once: the count
    // was right, and it was told exactly once.
    std::vector<std::size_t> expected;  // what `expect` was told, once per call
    std::vector<Invoice> documents;
};

// GoogleTest builds a new fixture for each test, so each test starts with a database of its own
// holding just the two relations from SetUp.
class DocumentReadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both companies get a relation with the same id, because add() writes 'r1' for whichever
        // company it is given.
        db.exec("INSERT INTO relations (company_id, id, name) VALUES ('acme', 'r1', 'Klant'), ('beta', 'r1', 'Ander')");
    }

    // A document row with the given columns; every other column as its default.
    void add(const std::string& id, const std::string& created_at, const std::string& kind = "invoice",
             const std::string& issue_date = "2025-03-01", const std::string& company = "acme") {
        // The values are pasted between quotes, so an id or kind containing a single quote would
        // break the statement. The kind is passed through as it is, which lets a test store one
        // that no DocKind has. The number is not set here: tests that need numbered documents
        // update the row afterwards.
        db.exec(
            fmt::format("INSERT INTO invoices (company_id, id, relation_id, issue_date, kind, created_at) "
                        "VALUES ('{}', '{}', 'r1', '{}', '{}', '{}')",
                        company, id, issue_date, kind, created_at));
    }

    // The description is built from the document's id and the line number, so add_line("a", 1)
    // stores 'a-1' and a test can tell whose line it got.
    void add_line(const std::string& id, int line_nr, const std::string& company = "acme") {
        db.exec(
            fmt::format("INSERT INTO invoice_lines (company_id, invoice_id, line_nr, description, quantity, "
                        "unit_price) VALUES ('{}', '{}', {}, '{}-{}', '1', '2.50')",
                        company, id, line_nr, id, line_nr));
    }

    // Runs for_each_document on a pooled connection and collects what the sink receives. On an
    // error only the error comes back; documents handed on before it are dropped with `reading`.
    storage::Result<Reading> read(const DocumentSelection& filter, const std::string& company = "acme") {
        Reading reading;
        // Both callbacks write into `reading` by reference, which works because it outlives the
        // run_sync call below. The sink receives each document as an rvalue, so it is moved into
        // the list.
        DocumentSink sink{.expect = [&](std::size_t n) { reading.expected.push_back(n); },
                          .take = [&](Invoice&& invoice) { reading.documents.push_back(std::move(invoice)); }};
        auto done = db.pool().run_sync(
            [&](storage::Connection& conn) { return for_each_document(conn, company, filter, sink); });
        if (!done) return std::unexpected(done.error());
        return reading;
    }

    // The ids in the order they were handed on. A failed read becomes a single "error: ..." entry,
    // so a comparison with the expected ids fails and prints the message instead of dereferencing
    // an empty result.
    Ids ids(const DocumentSelection& filter) {
        auto reading = read(filter);
        if (!reading) return {"error: " + reading.error().message};
        Ids out;
        for (const auto& document : reading->documents) out.push_back(document.id);
        return out;
    }

    TempDatabase db;
};

// Keeps the order the lines came in, without sorting, so comparing with {1, 2} checks the order of
// the lines as well as which ones are there.
std::vector<std::int64_t> line_numbers(const Invoice& invoice) {
    std::vector<std::int64_t> out;
    for (const auto& line : invoice.lines) out.push_back(line.line_nr);
    return out;
}

TEST_F(DocumentReadingTest, EachDocumentCarriesOnlyItsOwnLinesAndOneWithoutLinesIsCounted) {
    add("a", "2025-01-01 10:00:03");
    add("b", "2025-01-01 10:00:02");
    add("c", "2025-01-01 10:00:01");
    // Makes the id 'b' exist in both companies. The 'b' of acme has no lines and this one gets
    // two, so a match on the invoice id alone would attach them to the wrong document.
    add("b", "2025-01-01 10:00:00", "invoice", "2025-03-01", "beta");  // same id, other company
    add_line("a", 2);
    add_line("a", 1);
    add_line("c", 1);
    add_line("b", 1, "beta");
    add_line("b", 2, "beta");
    // Neither text is one the reader knows. 'TEXT' differs from the 'text' stored in a later test
    // only by its capitals, so it also shows that the match is case-sensitive.
    db.exec("UPDATE invoice_lines SET vat = 'high', line_type = 'TEXT' WHERE invoice_id = 'c'");

    // The three documents share one issue date, so the issue-date order is decided by its
    // tie-break, newest created first, and both orders must give a, b, c.
    for (const auto order : {Order::newest_created, Order::issue_date}) {
        auto reading = read(in_order(order));
        ASSERT_TRUE(reading) << reading.error().message;
        EXPECT_EQ(reading->expected, std::vector<std::size_t>{3});
        ASSERT_EQ(reading->documents.size(), 3u);
        // std::tie makes a tuple of references, so a, b and c name the elements inside
        // reading->documents and are not copies.
        const auto& [a, b, c] = std::tie(reading->documents[0], reading->documents[1], reading->documents[2]);
        EXPECT_EQ(a.id + b.id + c.id, "abc");
        EXPECT_EQ(line_numbers(a), (std::vector<std::int64_t>{1, 2}));
        EXPECT_EQ(a.lines.at(0).description, "a-1");
        EXPECT_TRUE(b.lines.empty()) << "the other company's lines of 'b' were attached";
        ASSERT_EQ(c.lines.size(), 1u);
        // Unknown stored texts fall back.
        EXPECT_EQ(c.lines[0].vat, records::VatTreatment::standard);
        EXPECT_EQ(c.lines[0].line_type, records::LineType::item);
    }

    // A company without documents is not an error: the sink is still told the count, 0, and is
    // handed nothing.
    auto none = read({}, "nobody");
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_TRUE(none->documents.empty());
    EXPECT_EQ(none->expected, std::vector<std::size_t>{0});
}

// created_at has whole seconds, so documents made together share it. The list
// gives them newest stored first, whatever their kind or id.
TEST_F(DocumentReadingTest, DocumentsCreatedInOneSecondComeNewestStoredFirst) {
    const std::string same = "2025-01-01 10:00:00";
    // Ids, kinds and issue dates are mixed against the order of storage, so sorting ties by any of
    // those would give a different list from the one expected.
    add("q1", same, "quote", "2025-03-02");
    add("z1", same, "invoice", "2025-03-01");
    add("a2", same, "invoice", "2025-03-02");
    add("m1", same, "credit_note", "2025-03-01");
    add("k1", same, "invoice", "2025-03-01");
    add("new", "2025-01-01 10:00:01", "quote", "2025-03-02");
    add_line("a2", 1);
    // Two lines on one document: it must still come once, not once per line.
    add_line("z1", 1);
    add_line("z1", 2);
    db.exec("UPDATE invoices SET number = 'N-' || id WHERE id IN ('z1', 'k1', 'q1')");

    // By issue date, the first of March comes first: k1, m1, z1, the reverse of their storage
    // order. Then the second of March: 'new' leads because it was created a second later, and a2
    // and q1 follow, again last stored first.
    const std::vector<std::pair<DocumentSelection, Ids>> cases = {
        {picking(), {"new", "k1", "m1", "a2", "z1", "q1"}},
        {picking(DocKind::invoice), {"k1", "a2", "z1"}},
        {picking({}, {}, true), {"k1", "z1", "q1"}},
        {picking({}, InvoiceStatus::draft), {"new", "k1", "m1", "a2", "z1", "q1"}},
        {in_order(Order::issue_date), {"k1", "m1", "z1", "new", "a2", "q1"}},
        {picking(DocKind::quote, {}, false, Order::issue_date), {"new", "q1"}},
    };
    for (const auto& [filter, expected] : cases) {
        EXPECT_EQ(ids(filter), expected) << "kind " << (filter.kind ? records::enum_text(*filter.kind) : "any")
                                         << ", numbered " << filter.numbered_only << ", by issue date "
                                         << (filter.order == Order::issue_date);
    }
}

// The reads of a selection (the documents, their count, their ids and their
// payments) are built from one condition each, along
// different statements: each must pick what going through the documents picks.
TEST_F(DocumentReadingTest, EveryReadOfASelectionPicksTheSameDocuments) {
    struct Stored {
        std::string id, kind, issue_date, created_at;
        bool numbered, settled;
    };
    // Each document differs from the others in what can select it: number, settled mark, kind or
    // date. The ids are the names used in the expected lists below.
    const std::vector<Stored> stored = {
        {"open", "invoice", "2025-03-01", "2025-03-01 10:00:00", true, false},
        {"paid", "invoice", "2025-04-01", "2025-04-01 10:00:00", true, true},
        {"draft", "invoice", "2025-05-01", "2025-05-01 10:00:00", false, false},
        {"credit", "credit_note", "2024-06-01", "2024-06-01 10:00:00", true, false},
        {"quote", "quote", "2025-06-01", "2025-06-01 10:00:00", true, false},
        {"odd", "weird", "2025-13-45", "2023-01-01 10:00:00", true, false},  // reads as an invoice; no real date
    };
    for (const auto& doc : stored) {
        add(doc.id, doc.created_at, doc.kind, doc.issue_date);
        // Two lines per document, so a count, id list or payment sum that went through the joined
        // lines would come out doubled.
        add_line(doc.id, 1);
        add_line(doc.id, 2);
        // Every document gets one payment of 1.00, the draft and the quote included, so
        // paid_by_document has an entry to give for whichever documents a selection picks.
        db.exec(
            fmt::format("INSERT INTO payments (company_id, id, invoice_id, amount, paid_on) "
                        "VALUES ('acme', 'p-{0}', '{0}', '1.00', '2025-07-01')",
                        doc.id));
        // After the payment, whose write clears the mark.
        db.exec(fmt::format("UPDATE invoices SET number = {}, settled = {} WHERE id = '{}'",
                            doc.numbered ? "'N-" + doc.id + "'" : "NULL", doc.settled ? 1 : 0, doc.id));
    }
    // Sets a reach on a copy of the given selection. Without a second argument the reach is the
    // only condition.
    const auto reach = [](DocumentSelection::Reach reach, DocumentSelection selection = {}) {
        selection.reach = std::move(reach);
        return selection;
    };
    // 'odd' is expected within this span although its date text, 2025-13-45, sorts after the last
    // day: a date that is not a real one does not drop a document from a span.
    const DocumentSelection::Issued year{"2025-01-01", "2025-12-31"};
    // The expected ids are in alphabetical order, as the results are sorted before comparing.
    // DocKind::invoice leaves 'odd' out, while Kinds::sales takes it and drops only the quote. The
    // parts of a reach add up and the other conditions narrow the result. In the last case 'paid'
    // lies on the span's first day and 'open' lies before it but is still open; 'credit' is too
    // old, 'draft' has no number and 'quote' is not a sale.
    const std::vector<std::pair<DocumentSelection, Ids>> cases = {
        {{}, {"credit", "draft", "odd", "open", "paid", "quote"}},
        {{.kind = DocKind::invoice}, {"draft", "open", "paid"}},
        {{.numbered_only = true}, {"credit", "odd", "open", "paid", "quote"}},
        {{.kinds = DocumentSelection::Kinds::sales}, {"credit", "draft", "odd", "open", "paid"}},
        {open_invoices(), {"open"}},
        {reach({.open = true}, {.numbered_only = true}), {"open"}},
        {reach({.issued = year}), {"draft", "odd", "open", "paid", "quote"}},
        {reach({.latest_invoices = 1}), {"draft", "odd", "quote"}},
        {reach({.issued = DocumentSelection::Issued{"2025-04-01", std::nullopt}, .open = true, .latest_invoices = 1},
               {.numbered_only = true, .kinds = DocumentSelection::Kinds::sales}),
         {"odd", "open", "paid"}},
    };
    for (const auto& [selection, expected] : cases) {
        SCOPED_TRACE(fmt::format("expected {}", fmt::join(expected, ",")));
        Ids gone_through = ids(selection);
        // Order is left to the other tests; here only the set matters. A document handed on twice
        // would still show, since sorting keeps duplicates.
        std::ranges::sort(gone_through);
        EXPECT_EQ(gone_through, expected);
        // The lambda returns a value, so the ASSERT macros, which return nothing, cannot be used
        // inside it. Mismatches are reported with EXPECT, and a storage error leaves through
        // QV_TRY to be asserted after the call.
        auto others = db.pool().run_sync([&](storage::Connection& conn) -> storage::Result<void> {
            const auto picked = static_cast<std::int64_t>(expected.size());
            QV_TRY(const auto counted, count_picked_documents(conn, "acme", selection));
            EXPECT_EQ(counted, picked);
            QV_TRY(const auto listed, document_ids(conn, "acme", selection));
            // document_ids gives its ids as the text of a JSON array, so they are parsed before
            // they can be sorted and compared.
            Ids listed_ids = nlohmann::json::parse(listed).get<Ids>();
            std::ranges::sort(listed_ids);
            EXPECT_EQ(listed_ids, expected);
            QV_TRY(const auto paid, paid_by_document(conn, "acme", selection));
            Ids paid_ids;
            paid.for_each([&](std::string_view id, const Decimal& sum) {
                // The id arrives as a string_view, so it is copied into a string of its own
                // instead of being kept beyond the callback.
                paid_ids.emplace_back(id);
                // One payment of 1.00 against two lines: a sum taken over joined lines would read
                // 2.00.
                EXPECT_EQ(sum.to_string(), "1.00") << id;
            });
            std::ranges::sort(paid_ids);
            EXPECT_EQ(paid_ids, expected);
            return {};
        });
        ASSERT_TRUE(others) << others.error().message;
    }
}

// A reach (a span of issue dates, the ones still open, the last issued) hands on
// its documents in the order of the list they belong to, whatever order they
// were stored in: newest created first (one second: newest stored first), or by
// issue date; a document that two parts reach comes once.
TEST_F(DocumentReadingTest, AReachComesInTheListOrderOfItsOwnDocuments) {
    struct Stored {
        std::string id, created_at, kind, issue_date;
        bool numbered, settled;
    };
    // Stored out of the order they were made in.
    const std::vector<Stored> stored = {
        {"y3", "2025-01-15 09:00:00", "invoice", "2025-01-15", true, false},  // the span and still open
        {"old-open", "2023-02-01 10:00:00", "invoice", "2023-02-01", true, false},
        {"y1", "2025-05-01 10:00:00", "invoice", "2025-05-01", true, true},
        {"bad-date", "2024-06-01 10:00:00", "invoice", "2025-02-30", true, true},  // not plain: always reached
        {"late", "2024-12-31 23:00:00", "invoice", "2026-01-02", true, true},      // the last issued
        {"y2", "2025-05-01 10:00:00", "credit_note", "2025-02-01", true, true},    // y1's second
        {"q", "2025-06-01 10:00:00", "quote", "2025-06-01", true, true},
        {"draft", "2025-07-01 10:00:00", "invoice", "2025-07-01", false, false},
        {"old-paid", "2023-03-01 10:00:00", "invoice", "2023-03-01", true, true},
    };
    for (const auto& doc : stored) {
        add(doc.id, doc.created_at, doc.kind, doc.issue_date);
        add_line(doc.id, 1);
        add_line(doc.id, 2);
        db.exec(fmt::format("UPDATE invoices SET number = {}, settled = {} WHERE id = '{}'",
                            doc.numbered ? "'N-" + doc.id + "'" : "NULL", doc.settled ? 1 : 0, doc.id));
    }
    // The number and kind conditions apply to whatever the reach brings in, so they hold for all
    // three of its parts.
    DocumentSelection reached{.numbered_only = true, .kinds = DocumentSelection::Kinds::sales};
    reached.reach.issued = DocumentSelection::Issued{"2025-01-01", "2025-12-31"};
    reached.reach.open = true;
    reached.reach.latest_invoices = 1;
    // Copied only after the reach is complete, so both selections pick the same documents and
    // differ in nothing but their order.
    DocumentSelection by_date = reached;
    by_date.order = Order::issue_date;
    // Newest created first: y2 and y1 share a second and y2 was stored later, so it leads. By
    // issue date the dates compare as text, so 'bad-date' with 2025-02-30 falls between y2
    // (2025-02-01) and y1 (2025-05-01), and 'late' from 2026 closes the list.
    for (const auto& [filter, expected] : std::vector<std::pair<DocumentSelection, Ids>>{
             {reached, {"y2", "y1", "y3", "late", "bad-date", "old-open"}},
             {by_date, {"old-open", "y3", "y2", "bad-date", "y1", "late"}},
         }) {
        SCOPED_TRACE(filter.order == Order::issue_date ? "by issue date" : "newest created first");
        auto reading = read(filter);
        ASSERT_TRUE(reading) << reading.error().message;
        Ids got;
        for (const auto& document : reading->documents) {
            got.push_back(document.id);
            EXPECT_EQ(line_numbers(document), (std::vector<std::int64_t>{1, 2})) << document.id;
        }
        EXPECT_EQ(got, expected);
        // The count told beforehand must be that of distinct documents: six, with y3 counted once
        // although two parts reach it.
        EXPECT_EQ(reading->expected, std::vector<std::size_t>{expected.size()});
    }
}

TEST_F(DocumentReadingTest, AStoredValueOfTheWrongTypeIsADecodeErrorNamingItsColumn) {
    struct Case {
        std::string sql, column;
    };
    // SQLite keeps a value that does not convert to the column's type as it is, so text, a
    // fraction and a BLOB can all sit in line_nr. The second case breaks the first document of the
    // list; the others break the last line of the second document, after good rows have been read.
    const std::vector<Case> cases = {
        {"UPDATE invoice_lines SET line_nr = 'two' WHERE invoice_id = 'b' AND line_nr = 2", "invoice_lines.line_nr"},
        {"UPDATE invoice_lines SET line_nr = 1.5 WHERE invoice_id = 'a'", "invoice_lines.line_nr"},
        {"UPDATE invoice_lines SET line_nr = X'02' WHERE invoice_id = 'b' AND line_nr = 2", "invoice_lines.line_nr"},
    };
    for (const auto& c : cases) {
        // Clears the previous case, so that the ids a and b can be stored again and no broken
        // value carries over.
        db.exec("DELETE FROM invoice_lines; DELETE FROM invoices");
        add("a", "2025-01-01 10:00:02");
        add("b", "2025-01-01 10:00:01");
        add_line("a", 1);
        add_line("b", 1);
        add_line("b", 2);
        // The same rows must read well first; otherwise the failure below could not be put down to
        // the one statement of this case.
        ASSERT_TRUE(read({})) << "before " << c.sql;
        db.exec(c.sql);
        for (const auto order : {Order::newest_created, Order::issue_date}) {
            auto reading = read(in_order(order));
            // One unreadable value fails the whole reading: the document or line is not skipped,
            // nor its value replaced by a default.
            ASSERT_FALSE(reading) << c.sql;
            EXPECT_EQ(reading.error().kind, storage::StorageError::Kind::decode) << c.sql;
            EXPECT_NE(reading.error().message.find(c.column), std::string::npos) << reading.error().message;
        }
    }
}

// Bytes that another tool stored in a document's or a line's text columns read
// as their text, in every order; each column's WARN names the document.
TEST_F(DocumentReadingTest, BytesInATextColumnReadAsTheirText) {
    add("a", "2025-01-01 10:00:02");
    add("b", "2025-01-01 10:00:01");
    add_line("a", 1);
    add_line("b", 1);
    add_line("b", 2);
    // An X'..' literal is a BLOB, and SQLite does not convert a BLOB to text on storing it in a
    // text column, so the reader really meets bytes here.
    db.exec("UPDATE invoices SET reference = X'5245462D31' WHERE id = 'b'");
    db.exec("UPDATE invoice_lines SET quantity = X'33', description = X'4B6F66666965' WHERE invoice_id = 'b' AND "
            "line_nr = 2");
    // Started after the writes and kept across both orders, so the log checked at the end holds
    // what the two readings wrote.
    testing::LogCapture log;
    for (const auto order : {Order::newest_created, Order::issue_date}) {
        auto reading = read(in_order(order));
        ASSERT_TRUE(reading) << reading.error().message;
        ASSERT_EQ(reading->documents.size(), 2u);
        const auto& documents = reading->documents;
        const auto found = std::ranges::find(documents, "b", &Invoice::id);
        ASSERT_NE(found, documents.end());
        const Invoice& b = *found;
        EXPECT_EQ(b.reference, "REF-1");
        ASSERT_EQ(line_numbers(b), (std::vector<std::int64_t>{1, 2}));
        EXPECT_EQ(b.lines[1].quantity, "3");
        EXPECT_EQ(b.lines[1].description, "Koffie");
        EXPECT_EQ(b.lines[0].description, "b-1");
    }
    // The message for a document's own column names the company too, while the one for a line
    // column names just the document.
    for (const auto& told : {"invoices.reference of row b of company acme holds a BLOB",
                             "invoice_lines.quantity of row b holds a BLOB",
                             "invoice_lines.description of row b holds a BLOB"}) {
        SCOPED_TRACE(told);
        EXPECT_FALSE(testing::lines_with(log.text(), std::string(" WARN quorvane_storage_sqlite: ") + told).empty())
            << log.text();
    }
}

// A few hundred documents, many of them sharing a second, with zero to three
// lines each: every list order as the document list has always given it, and
// every document as the single-document read gives it.
TEST_F(DocumentReadingTest, HundredsOfDocumentsComeInTheListOrderWithTheirOwnLines) {
    const char* kinds[] = {"invoice", "quote", "order", "credit_note"};
    const char* statuses[] = {"draft", "sent", "paid"};
    std::string sql;
    for (int i = 0; i < 360; ++i) {
        // 7919 and 1000 share no factor, so the ids are all different for i below 1000 while
        // jumping around: 000, 919, 838 and so on.
        const auto id = fmt::format("{:03}", (i * 7919) % 1000);  // stored out of id order
        // The remainders spread the values independently of the id. For i = 7: id 433, issued
        // 2025-03-04, an order, sent, number N433, created in second 1. Every fifth document has
        // no number, and with six seconds for 360 documents, 60 share each one, so the tie-break
        // decides much of the order.
        sql += fmt::format(
            "INSERT INTO invoices (company_id, id, relation_id, issue_date, kind, status, number, created_at) "
            "VALUES ('acme', '{}', 'r1', '2025-03-0{}', '{}', '{}', {}, '2025-01-01 10:00:0{}');",
            id, 1 + i % 4, kinds[(i / 3) % 4], statuses[i % 3], i % 5 == 0 ? "NULL" : "'N" + id + "'", i % 6);
        // Gives i % 4 lines, stored from the highest number down, so reading them in storage order
        // would give them reversed. Every fourth document has none.
        for (int nr = i % 4; nr >= 1; --nr) {
            // The description holds a double quote and a backslash followed by an n, two
            // characters and not a line break, so text that needs escaping has to come through
            // unharmed.
            sql += fmt::format(
                "INSERT INTO invoice_lines (company_id, invoice_id, line_nr, description, quantity, unit_price) "
                "VALUES ('acme', '{}', {}, 'r\"{}\\n', '{}.5', '0.10');",
                id, nr, nr, nr);
        }
    }
    db.exec(sql);

    // Works out the expected order with a plain query on the invoices table alone. Rows inserted
    // later get higher rowids here, so rowid DESC is what newest stored first means.
    auto listed = [&](const std::string& where, const std::string& order) {
        Ids out;
        auto rows = db.pool().run_sync([&](storage::Connection& conn) {
            return conn.fetch_all(
                fmt::format("SELECT id FROM invoices WHERE company_id = 'acme' {} ORDER BY {}, "
                            "rowid DESC",
                            where, order));
        });
        EXPECT_TRUE(rows) << rows.error().message;
        // On a failed query the list stays empty and the comparison by the caller fails too.
        // EXPECT is used above because this lambda returns a value.
        if (rows)
            for (const auto& row : *rows) out.push_back(row.text(0));
        return out;
    };
    const std::string newest = "created_at DESC";
    const std::string issued = "issue_date, created_at DESC";
    struct Case {
        DocumentSelection filter;
        std::string where, order;
    };
    // The where text of each case has to say the same as its filter, since the two are compared as
    // independent ways to the same list.
    const std::vector<Case> cases = {
        {picking(), "", newest},
        {picking(DocKind::order), "AND kind = 'order'", newest},
        {picking({}, InvoiceStatus::paid), "AND status = 'paid'", newest},
        {picking(DocKind::invoice, {}, true), "AND kind = 'invoice' AND number IS NOT NULL", newest},
        {in_order(Order::issue_date), "", issued},
        {picking({}, InvoiceStatus::sent, true, Order::issue_date), "AND status = 'sent' AND number IS NOT NULL",
         issued},
    };
    for (const auto& c : cases) {
        auto reading = read(c.filter);
        ASSERT_TRUE(reading) << reading.error().message;
        Ids got;
        for (const auto& document : reading->documents) got.push_back(document.id);
        EXPECT_EQ(got, listed(c.where, c.order)) << c.where << " by " << c.order;
        EXPECT_EQ(reading->expected, std::vector<std::size_t>{got.size()}) << c.where;
    }

    auto all = read({});
    ASSERT_TRUE(all) << all.error().message;
    ASSERT_EQ(all->documents.size(), 360u);
    auto selected = db.pool().run_sync(
        [&](storage::Connection& conn) { return select_invoices(conn, "acme", std::nullopt, std::nullopt); });
    ASSERT_TRUE(selected) << selected.error().message;
    // Compares whole documents, lines included, and in the same order, so select_invoices without
    // conditions must match the default selection.
    EXPECT_EQ(*selected, all->documents);
    for (const auto& document : all->documents) {
        auto single =
            db.pool().run_sync([&](storage::Connection& conn) { return get_invoice(conn, "acme", document.id); });
        // There are two layers to check: the outer one is the storage result, the inner one is
        // whether a document with that id was found.
        ASSERT_TRUE(single && *single) << document.id;
        EXPECT_EQ(**single, document) << document.id;
    }
}

// The statements behind every reading of many documents, as the statement log
// shows them, and SQLite's plan of each: documents and lines are never sorted
// together in a temporary tree. Without a reach the order comes from the order's
// index; with one (a span of issue dates, the ones still open, the last issued)
// each part is read along an index of its own, the span from its first day to
// its last, only the keys of the reached documents are sorted, and each document
// is then read by its rowid: no index of the whole company is walked.
TEST_F(DocumentReadingTest, ReadingManyDocumentsSortsNoLinesAndAReachWalksNoIndexOfTheCompany) {
    // One document with one line is enough, as the test looks at the statements and their plans
    // and not at the rows.
    add("a", "2025-01-01 10:00:00");
    add_line("a", 1);
    // Runs a reading with the log captured, picks the SELECT statements out of it and asks SQLite
    // for the plan of each. Every entry returned starts with the statement itself, followed by its
    // plan steps, so a search in it can match either.
    auto plans_of_reads = [&](const std::function<storage::Result<void>(storage::Connection&)>& reading) {
        std::string logged;
        {
            // The capture ends with this block, before the EXPLAIN statements further down are
            // run.
            testing::LogCapture capture;
            auto done = db.pool().run_sync(reading);
            EXPECT_TRUE(done) << done.error().message;
            logged = capture.text();
        }
        std::vector<std::string> plans;
        // The shortest match ends each statement at its own "; rows affected" instead of running
        // on to the last one in the log. The dot does not match a line break, so a statement has
        // to be logged on one line.
        const std::regex statement(R"(sqlite_statement: (SELECT .*?); rows affected)");
        for (std::sregex_iterator it(logged.begin(), logged.end(), statement), end; it != end; ++it) {
            const std::string sql = (*it)[1];
            // The plan does not depend on the values: bind NULL to each ?N.
            storage::Params nulls;
            const std::regex parameter(R"(\?(\d+))");
            // Grows the list to the highest parameter number used. For ?1, ?3, ?1 the size goes 1,
            // 3, 3; without the max, the repeated ?1 would cut it back to 1 and leave ?3 unbound.
            for (std::sregex_iterator p(sql.begin(), sql.end(), parameter), none; p != none; ++p)
                nulls.resize(std::max(nulls.size(), std::stoul((*p)[1])), nullptr);
            auto rows = db.pool().run_sync(
                [&](storage::Connection& conn) { return conn.fetch_all("EXPLAIN QUERY PLAN " + sql, nulls); });
            std::string plan = sql + "\n";
            if (!rows) return std::vector<std::string>{"plan error: " + rows.error().message};
            // EXPLAIN QUERY PLAN returns id, parent, an unused column and then the description of
            // the step, which is column 3.
            for (const auto& row : *rows) plan += "  " + row.text(3) + "\n";
            plans.push_back(plan);
        }
        return plans;
    };
    const auto has = [](const std::string& plan, std::string_view text) {
        return plan.find(text) != std::string::npos;
    };
    const DocumentSink ignore{.expect = [](std::size_t) {}, .take = [](Invoice&&) {}};
    // A reach, and the lines read for their amounts alone.
    DocumentSelection reaching{.numbered_only = true, .kinds = DocumentSelection::Kinds::sales};
    reaching.reach.issued = DocumentSelection::Issued{"2025-01-01", "2025-12-31"};
    reaching.reach.open = true;
    reaching.reach.latest_invoices = 6;
    reaching.amounts_only = true;
    DocumentSelection reaching_by_date = reaching;
    reaching_by_date.order = Order::issue_date;
    // A span alone, without the open or latest parts, so the plan is also checked for a reach with
    // a single part.
    DocumentSelection period{.numbered_only = true, .kinds = DocumentSelection::Kinds::sales, .amounts_only = true};
    period.reach.issued = DocumentSelection::Issued{"2025-01-01", "2025-03-31"};
    struct Reading {
        DocumentSelection filter;
        bool reach;
    };
    const std::vector<Reading> readings = {
        {{}, false},
        {picking({}, InvoiceStatus::sent, false, Order::issue_date), false},
        {open_invoices(), false},
        {reaching, true},
        {reaching_by_date, true},
        {period, true},
    };
    for (const auto& [filter, reach] : readings) {
        const auto plans =
            plans_of_reads([&](storage::Connection& conn) { return for_each_document(conn, "acme", filter, ignore); });
        // Finds the statement that reads the lines by the alias in its SQL text, since a reading
        // may run other statements beside it.
        const auto joined =
            std::ranges::find_if(plans, [&](const auto& plan) { return has(plan, "invoice_lines AS l"); });
        ASSERT_NE(joined, plans.end()) << plans.size() << " statements";
        EXPECT_FALSE(has(*joined, "TEMP B-TREE")) << *joined;
        // A covering index answers from its own entries, so the amounts are read without visiting
        // the rows of invoice_lines.
        if (filter.amounts_only) {
            EXPECT_TRUE(has(*joined, "COVERING INDEX idx_invoice_lines_amounts")) << *joined;
        }
        if (!reach) {
            EXPECT_TRUE(has(*joined, "SEARCH d USING INDEX")) << *joined;
            continue;
        }
        EXPECT_TRUE(has(*joined, "SCAN k VIRTUAL TABLE")) << *joined;
        EXPECT_TRUE(has(*joined, "SEARCH d USING INTEGER PRIMARY KEY (rowid=?)")) << *joined;
        const auto keys = std::ranges::find_if(plans, [&](const auto& plan) { return has(plan, "SELECT rid FROM"); });
        ASSERT_NE(keys, plans.end());
        // Both bounds must be used in the index search, or the read would go on past the last day
        // of the span. SQLite prints >? and <? for inclusive bounds too.
        EXPECT_TRUE(has(*keys, "idx_invoices_by_issue_date (company_id=? AND issue_date>? AND issue_date<?)")) << *keys;
        // Applies to every statement of the reading, not just the two found above, so a walk over
        // the company's documents cannot hide in another one.
        for (const auto& plan : plans) {
            EXPECT_FALSE(has(plan, "idx_invoices_newest")) << plan;
            EXPECT_FALSE(has(plan, "SCAN d")) << plan;
            EXPECT_FALSE(has(plan, "SCAN x")) << plan;
        }
    }
}

// A view that shows only amounts reads each line's amount columns, from the index
// that holds them, and the document's columns but its source, currency,
// reference and notes: the lines it gets compute as the whole lines do, and the
// line columns it leaves out are empty. A stored value that does not read among
// those it reads is still a decode error.
TEST_F(DocumentReadingTest, LinesReadForTheirAmountsComputeAsTheWholeLinesDo) {
    add("a", "2025-01-01 10:00:02");
    add("b", "2025-01-01 10:00:01");
    add("c", "2025-01-01 10:00:00");
    for (int nr = 1; nr <= 4; ++nr) add_line("a", nr);
    add_line("b", 1);
    // Sets every amount column to something other than the default, so a column left unread would
    // change the totals: 3 x 19.99 = 59.97, less 12.5% gives 52.47375 before any rounding. The
    // unit and catalog item are filled so that finding them empty in the lean read means
    // something.
    db.exec(
        "UPDATE invoice_lines SET quantity = '3', unit_price = '19.99', discount_pct = '12.5', vat = 'reduced', "
        "unit = 'uur', catalog_item_id = 'ART-1' WHERE invoice_id = 'a' AND line_nr = 2");
    // A text line among the priced ones, and a negative price without VAT below, so that the
    // totals also depend on the line type and VAT treatment being read.
    db.exec("UPDATE invoice_lines SET line_type = 'text', quantity = '0' WHERE invoice_id = 'a' AND line_nr = 3");
    db.exec("UPDATE invoice_lines SET vat = 'zero', unit_price = '-4.10' WHERE invoice_id = 'a' AND line_nr = 4");
    // Document b has prices that include VAT, so compute_totals is compared for both ways of
    // pricing.
    db.exec(
        "UPDATE invoices SET prices_include_vat = 1, number = 'F-2', status = 'sent', due_date = '2025-04-01' "
        "WHERE id = 'b'");

    DocumentSelection amounts = in_order(Order::newest_created);
    amounts.amounts_only = true;
    const auto whole = read(in_order(Order::newest_created));
    const auto only = read(amounts);
    ASSERT_TRUE(whole && only);
    ASSERT_EQ(only->documents.size(), 3u);
    for (std::size_t i = 0; i < whole->documents.size(); ++i) {
        const auto& full = whole->documents[i];
        const auto& lean = only->documents[i];
        EXPECT_EQ(lean.id, full.id);
        EXPECT_EQ(lean.company_id, full.company_id);
        EXPECT_EQ(lean.kind, full.kind);
        EXPECT_EQ(lean.number, full.number);
        EXPECT_EQ(lean.relation_id, full.relation_id);
        EXPECT_EQ(format_date(lean.issue_date), format_date(full.issue_date));
        EXPECT_EQ(lean.due_date.has_value(), full.due_date.has_value());
        EXPECT_EQ(lean.status, full.status);
        EXPECT_EQ(lean.prices_include_vat, full.prices_include_vat);
        ASSERT_EQ(lean.lines.size(), full.lines.size()) << full.id;
        for (std::size_t n = 0; n < full.lines.size(); ++n) {
            const auto& [want, got] = std::tie(full.lines[n], lean.lines[n]);
            EXPECT_EQ(got.line_nr, want.line_nr);
            EXPECT_EQ(got.line_type, want.line_type);
            EXPECT_EQ(got.quantity, want.quantity);
            EXPECT_EQ(got.unit_price, want.unit_price);
            EXPECT_EQ(got.vat, want.vat);
            EXPECT_EQ(got.discount_pct, want.discount_pct);
            // Every stored line has a description such as 'a-1', so an empty one shows that the
            // column was not read.
            EXPECT_EQ(got.description, "");
            EXPECT_EQ(got.unit, std::nullopt);
            EXPECT_EQ(got.catalog_item_id, std::nullopt);
        }
        const auto want = compute_totals(full.lines, full.prices_include_vat);
        const auto got = compute_totals(lean.lines, lean.prices_include_vat);
        ASSERT_TRUE(want && got) << full.id;
        EXPECT_EQ(got->gross.to_string(), want->gross.to_string()) << full.id;
        EXPECT_EQ(got->vat.to_string(), want->vat.to_string()) << full.id;
    }
    EXPECT_EQ(whole->documents[0].lines[1].unit, "uur") << "the whole read lost a column";

    // The line number is among the columns the lean read does fetch, so leaving out the others
    // must not hide a bad value in it.
    db.exec("UPDATE invoice_lines SET line_nr = 'one' WHERE invoice_id = 'b'");
    const auto broken = read(amounts);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, storage::StorageError::Kind::decode);
    EXPECT_NE(broken.error().message.find("invoice_lines.line_nr"), std::string::npos) << broken.error().message;
}

}  // namespace
}  // namespace quorvane::invoicing
