#include "invoicing/store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "common/text_map.hpp"
#include "common/try.hpp"
#include "invoicing/document_reads.hpp"
#include "invoicing/kind_rules.hpp"
#include "invoicing/payment_store.hpp"
#include "records/enumeration.hpp"
#include "storage/bound_list.hpp"
#include "storage/counters.hpp"
#include "storage/stored_record.hpp"

// The columns of each table in the order the store writes and reads them. After
// its keys, each list begins with the columns that the views showing only
// amounts read, so that the whole records read those through the same code.
// Reads never fail on unknown stored texts: a kind, status, treatment or line
// type that is not one of ours falls back, a date that does not read is
// 1970-01-01. The stored number is written by the insert and the numbering
// alone, never by the rewrite of a draft.
template <>
struct quorvane::storage::Stored<quorvane::records::Invoice> {
    using T = records::Invoice;
    static constexpr std::string_view table = "invoices";
    static constexpr std::size_t keys = 2;
    static constexpr auto columns = std::tuple{
        column("company_id", &T::company_id),
        column("id", &T::id),
        column("kind", &T::kind, records::DocKind::invoice),
        column("number", &T::number).kept_on_update(),
        column("relation_id", &T::relation_id),
        column("issue_date", &T::issue_date),
        column("due_date", &T::due_date),
        column("status", &T::status, records::InvoiceStatus::draft),
        column("prices_include_vat", &T::prices_include_vat),
        column("source_id", &T::source_id),
        column("currency", &T::currency),
        column("reference", &T::reference),
        column("notes", &T::notes),
    };
};

// A line's columns; its keys (company_id, invoice_id) are its document's.
template <>
struct quorvane::storage::Stored<quorvane::records::InvoiceLine> {
    using T = records::InvoiceLine;
    static constexpr std::string_view table = "invoice_lines";
    static constexpr std::size_t keys = 0;
    static constexpr auto columns = std::tuple{
        column("line_nr", &T::line_nr),
        column("line_type", &T::line_type, records::LineType::item),
        column("quantity", &T::quantity),
        column("unit_price", &T::unit_price),
        column("vat", &T::vat, records::VatTreatment::standard),
        column("discount_pct", &T::discount_pct),
        column("description", &T::description),
        column("unit", &T::unit),
        column("catalog_item_id", &T::catalog_item_id),
    };
};

namespace quorvane::invoicing {
namespace {

using records::DocKind;
using records::Invoice;
using records::InvoiceLine;
using records::InvoiceStatus;
using storage::RowReader;

// What the views showing only amounts read: of a document the columns [1, 9),
// from its id to its price basis (not its source, currency, reference or notes);
// of a line the columns [0, 6) that its amounts are computed from, those of the
// index idx_invoice_lines_amounts (migration 023_amount_indexes).
constexpr std::size_t amount_invoice_first = 1;
constexpr std::size_t amount_invoice_last = 9;
constexpr std::size_t amount_line_last = 6;

// A document of the company as the views showing only amounts read it.
storage::Result<Invoice> amount_invoice_from(RowReader read, std::string_view company_id) {
    auto invoice = storage::record_from<Invoice, amount_invoice_first, amount_invoice_last>(read);
    if (invoice) invoice->company_id = company_id;
    return invoice;
}

storage::Result<InvoiceLine> amounts_from(RowReader read) {
    return storage::record_from<InvoiceLine, 0, amount_line_last>(read);
}

const std::string& invoice_lines_sql() {
    static const std::string sql = "SELECT " + storage::column_list<InvoiceLine>() +
                                   " FROM invoice_lines WHERE company_id = ?1 AND invoice_id = ?2 ORDER BY line_nr";
    return sql;
}

storage::Result<void> insert_lines(storage::Connection& conn, const Invoice& invoice) {
    static const std::string sql = storage::insert_sql<InvoiceLine>({"company_id", "invoice_id"});
    for (const auto& line : invoice.lines) {
        storage::Params params{invoice.company_id, invoice.id};
        storage::append_params(params, line);
        QV_CHECK(conn.execute(sql, params));
    }
    return {};
}

storage::Result<void> delete_lines(storage::Connection& conn, std::string_view company_id,
                                   std::string_view invoice_id) {
    QV_CHECK(
        conn.execute("DELETE FROM invoice_lines WHERE company_id = ?1 AND invoice_id = ?2", {company_id, invoice_id}));
    return {};
}

}  // namespace

storage::Result<std::vector<InvoiceLine>> select_invoice_lines(storage::Connection& conn, std::string_view company_id,
                                                               std::string_view invoice_id) {
    return storage::read_rows<InvoiceLine>(conn, invoice_lines_sql(), {company_id, invoice_id}, invoice_id);
}

storage::Result<std::optional<Invoice>> get_invoice(storage::Connection& conn, std::string_view company_id,
                                                    std::string_view id) {
    static const std::string sql =
        "SELECT " + storage::column_list<Invoice>() + " FROM invoices WHERE company_id = ?1 AND id = ?2";
    QV_TRY(auto invoice, storage::read_row<Invoice>(conn, sql, {company_id, id}));
    if (!invoice) return invoice;
    QV_TRY(invoice->lines, select_invoice_lines(conn, company_id, id));
    return invoice;
}

namespace {

// An order of the documents: its terms over the documents `d`, which SQLite
// takes from the index of that order read backwards (idx_invoices_newest and
// idx_invoices_by_issue_date, migration 022_document_selection); and the same
// order over the keys of a reach, the columns `key_columns` of the documents `x`
// and their rowid `rid`.
struct ReadOrder {
    std::string_view terms;
    std::string_view key_columns;
    std::string_view key_terms;
};

// Newest created first; created_at holds whole seconds, so documents made within
// one second come newest stored first.
constexpr ReadOrder newest_created{"d.created_at DESC, d.rowid DESC", "x.created_at AS created_at",
                                   "created_at DESC, rid DESC"};
constexpr ReadOrder by_issue_date{"d.issue_date, d.created_at DESC, d.rowid DESC",
                                  "x.issue_date AS issue_date, x.created_at AS created_at",
                                  "issue_date, created_at DESC, rid DESC"};

// What a read takes of each document and line, from the joined query below where
// the documents are `d` and their lines `l`: all their columns, or what their
// amounts are computed from. In a row the line's columns come after the
// document's and the line's rowid, which is NULL for a document without lines.
struct ReadColumns {
    std::string document;
    std::string line;
    std::size_t document_columns;
    std::size_t id_at;  // the document's id among its columns
};
const ReadColumns& whole_documents() {
    static const ReadColumns read{storage::column_list<Invoice>("d"), storage::column_list<InvoiceLine>("l"),
                                  storage::column_count<Invoice>(), 1};
    return read;
}
const ReadColumns& document_amounts() {
    static const ReadColumns read{storage::column_list<Invoice, amount_invoice_first, amount_invoice_last>("d"),
                                  storage::column_list<InvoiceLine, 0, amount_line_last>("l"),
                                  amount_invoice_last - amount_invoice_first, 0};
    return read;
}

// Room for this many lines is made for each document read at once; most have fewer.
constexpr std::size_t typical_lines = 8;

// A WHERE clause over the company's documents and its parameters (?1: the company).
struct SelectionSql {
    std::string where;
    storage::Params params;
    std::string from;  // an index the documents are read along, as " INDEXED BY ..."
    // With a reach: what the selection asks of each document (" AND ..." terms over
    // `d`), and the parts of the reach, each the FROM and WHERE clauses that read
    // documents `x` along one index. The reach binds the first `reach_params` of
    // `params` (?1 among them) and no other.
    std::string kept;
    std::vector<std::string> reach;
    std::size_t reach_params = 0;
    bool amounts_only = false;  // the lines' amount columns alone

    // The placeholder of a new parameter.
    template <typename T>
    std::string bind(T&& value) {
        params.emplace_back(std::forward<T>(value));
        return fmt::format("?{}", params.size());
    }
};

// Every part of the selection's reach read for `columns`, one after the other.
std::string reach_select(const SelectionSql& selection, std::string_view columns) {
    std::string parts;
    for (const auto& part : selection.reach)
        parts += fmt::format("{}SELECT {} {}", parts.empty() ? "" : " UNION ALL ", columns, part);
    return parts;
}

// Whether the stored issue date of `alias` is the "%Y-%m-%d" text of a real day,
// the text it reads as. Word for word the condition of the partial index
// idx_invoices_unread_issue_date (migration 022_document_selection), so that the
// planner can take it.
std::string plain_issue_date(std::string_view alias) {
    return fmt::format(
        "({0}issue_date GLOB '[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]' AND date({0}issue_date, '+0 days') IS "
        "{0}issue_date)",
        alias);
}

// The finalized invoices not known to be paid in full: the terms of the partial
// index idx_invoices_unsettled (migration 021_settled_documents) as they stand
// there, so that SQLite reads them along it and passes over the settled ones.
std::string unsettled_terms(std::string_view alias) {
    return fmt::format("{0}settled = 0 AND {0}kind = 'invoice' AND {0}number IS NOT NULL", alias);
}

// Whether the kind of `alias` reads as one of `kinds` (not `any`): an unknown
// stored kind is an invoice.
std::string kind_reads_as(DocumentSelection::Kinds kinds, std::string_view alias) {
    std::string others =
        fmt::format("'{}', '{}'", records::enum_text(DocKind::quote), records::enum_text(DocKind::order));
    if (kinds == DocumentSelection::Kinds::invoices)
        others += fmt::format(", '{}'", records::enum_text(DocKind::credit_note));
    return fmt::format("{}kind NOT IN ({})", alias, others);
}

// Whether the reach is the open invoices alone: then they are one more term of
// what each document must meet, read along their partial index.
bool open_alone(const DocumentSelection& wanted) {
    return wanted.reach.open && !wanted.reach.issued && wanted.reach.latest_invoices == 0;
}

// What a selection asks of each document `alias` besides its company, whatever its
// issue date: " AND ..." terms, or nothing.
std::string kept_terms(SelectionSql& selection, const DocumentSelection& wanted, std::string_view alias) {
    std::string terms;
    if (wanted.kind) terms += fmt::format(" AND {}kind = {}", alias, selection.bind(records::enum_text(*wanted.kind)));
    if (wanted.status)
        terms += fmt::format(" AND {}status = {}", alias, selection.bind(records::enum_text(*wanted.status)));
    if (wanted.numbered_only) terms += fmt::format(" AND {}number IS NOT NULL", alias);
    if (open_alone(wanted)) terms += " AND " + unsettled_terms(alias);
    if (wanted.kinds != DocumentSelection::Kinds::any) terms += " AND " + kind_reads_as(wanted.kinds, alias);
    return terms;
}

// A part of a reach: the company's documents (`x`) that `condition` picks, read
// along `index` (none: the planner's choice).
std::string reach_part(std::string_view condition, std::string_view index = {}) {
    return fmt::format("FROM invoices AS x{}{} WHERE x.company_id = ?1 AND {}", index.empty() ? "" : " INDEXED BY ",
                       index, condition);
}

// The documents issued within the span, compared on the stored text; right for
// exactly the plain dates. Read along the issue-date index from the span's first
// day to its last.
std::string issued_within(SelectionSql& selection, const DocumentSelection::Issued& issued) {
    std::string terms = plain_issue_date("x.");
    if (issued.from) terms += fmt::format(" AND x.issue_date >= {}", selection.bind(*issued.from));
    if (issued.to) terms += fmt::format(" AND x.issue_date <= {}", selection.bind(*issued.to));
    return reach_part(terms);
}

// The documents issued on or after the plain issue date of the `latest`-th
// invoice issued last among those the selection keeps: at least those `latest`
// invoices, and every one that shares the earliest of their dates.
std::string latest_invoices(SelectionSql& selection, const DocumentSelection& wanted, std::size_t latest) {
    DocumentSelection invoices = wanted;
    invoices.kinds = DocumentSelection::Kinds::invoices;
    const std::string kept = kept_terms(selection, invoices, "y.");
    return reach_part(fmt::format(
        "{} AND x.issue_date >= coalesce((SELECT y.issue_date FROM invoices AS y WHERE y.company_id = ?1{} AND {} "
        "ORDER BY y.issue_date DESC LIMIT 1 OFFSET {}), '')",
        plain_issue_date("x."), kept, plain_issue_date("y."), selection.bind(static_cast<std::int64_t>(latest - 1))));
}

// The documents `wanted` picks. With a reach (a span of issue dates, the open
// ones, the last issued) each part of it is read along its own index, so that
// SQLite does not go through the company's documents to test each one.
SelectionSql selection_of(std::string_view company_id, const DocumentSelection& wanted) {
    SelectionSql selection{.where = {},
                           .params = {company_id},
                           .from = {},
                           .kept = {},
                           .reach = {},
                           .reach_params = 0,
                           .amounts_only = wanted.amounts_only};
    const DocumentSelection::Reach& reach = wanted.reach;
    if (reach.issued || reach.latest_invoices > 0) {
        // A date that is not plain is taken for the reader to judge.
        selection.reach.push_back(reach_part("NOT " + plain_issue_date("x."), "idx_invoices_unread_issue_date"));
        if (reach.issued) selection.reach.push_back(issued_within(selection, *reach.issued));
        if (reach.latest_invoices > 0)
            selection.reach.push_back(latest_invoices(selection, wanted, reach.latest_invoices));
        if (reach.open) selection.reach.push_back(reach_part(unsettled_terms("x."), "idx_invoices_unsettled"));
    }
    // The reach's parameters come first, so that its keys are read with those alone.
    selection.reach_params = selection.params.size();
    selection.kept = kept_terms(selection, wanted, "d.");
    if (selection.reach.empty()) {
        selection.where = "d.company_id = ?1" + selection.kept;
        // The open ones along their partial index, in its order.
        if (open_alone(wanted)) selection.from = " INDEXED BY idx_invoices_unsettled";
        return selection;
    }
    // The unary plus keeps SQLite from reading the company along an index.
    selection.where =
        fmt::format("+d.company_id = ?1{} AND d.rowid IN ({})", selection.kept, reach_select(selection, "x.rowid"));
    return selection;
}

// The documents with their lines from the rows of a read that joins each
// document (its columns from `at` on) to its lines (the line's rowid, NULL for a
// document without lines, then the line's columns), the rows of a document
// together and its lines in line order: each document is handed on once the next
// one begins, so that only the document being read holds lines.
class JoinedDocuments {
public:
    JoinedDocuments(const SelectionSql& selection, const DocumentSink& each, std::size_t at)
        : read_(selection.amounts_only ? document_amounts() : whole_documents()),
          amounts_only_(selection.amounts_only),
          company_id_(std::get<std::string>(selection.params.front().value)),
          each_(each),
          at_(at),
          line_rowid_at_(at + read_.document_columns) {}

    // The columns read of each document and line, where they are `d` and `l`.
    std::string columns() const { return fmt::format("{}, l.rowid, {}", read_.document, read_.line); }

    // Whether the row holds another line of the document being read, by its id.
    bool continues(const storage::LiveRow& row) const {
        const auto id = row.text_view(at_ + read_.id_at);
        return current_ && id && *id == current_->id;
    }

    // The row of a new document when `starts`, else another line of the one being read.
    storage::Result<void> take(const storage::LiveRow& row, bool starts) {
        if (starts || !current_) {
            if (current_) each_.take(std::move(*current_));
            RowReader document(row, "invoices", at_);
            QV_TRY(current_, amounts_only_ ? amount_invoice_from(document, company_id_)
                                           : storage::record_from<Invoice>(document));
            current_->lines.reserve(typical_lines);
        }
        // A document without lines comes once, its line columns NULL.
        if (row.is_null(line_rowid_at_)) return {};
        RowReader line(row, "invoice_lines", line_rowid_at_ + 1, current_->id);
        QV_TRY(auto read, amounts_only_ ? amounts_from(line) : storage::record_from<InvoiceLine>(line));
        auto& lines = current_->lines;
        if (!lines.empty() && lines.back().line_nr >= read.line_nr)
            return storage::storage_error(storage::StorageError::Kind::other,
                                          "the lines of a document were read out of their order");
        lines.push_back(std::move(read));
        return {};
    }

    void finish() {
        if (current_) each_.take(std::move(*current_));
        current_.reset();
    }

private:
    const ReadColumns& read_;
    bool amounts_only_;
    std::string company_id_;
    const DocumentSink& each_;
    std::size_t at_;
    std::size_t line_rowid_at_;
    std::optional<Invoice> current_;
};

// The rowids of the documents of the selection's reach in `order`: the keys of
// every part read along its own index, and only these sorted.
storage::Result<std::vector<std::int64_t>> reached_rowids(storage::Connection& conn, const SelectionSql& selection,
                                                          const ReadOrder& order) {
    const storage::Params params(selection.params.begin(),
                                 selection.params.begin() + static_cast<std::ptrdiff_t>(selection.reach_params));
    std::vector<std::int64_t> rowids;
    QV_CHECK(conn.for_each_live_row(
        fmt::format("SELECT rid FROM ({}) ORDER BY {}",
                    reach_select(selection, fmt::format("x.rowid AS rid, {}", order.key_columns)), order.key_terms),
        params, [&](const storage::LiveRow& row) -> storage::Result<void> {
            const auto rowid = row.integer_value(0);
            if (!rowid)
                return storage::storage_error(storage::StorageError::Kind::decode, "a rowid that is no integer");
            // A document that two parts reach comes twice, side by side.
            if (rowids.empty() || rowids.back() != *rowid) rowids.push_back(*rowid);
            return {};
        }));
    return rowids;
}

// The documents of a reach in `order`: their keys are sorted alone, then each
// document is read by its rowid in that order, joined to its lines. The rows
// come in the order of the outer loop (the array of rowids, which CROSS JOIN
// keeps outside); each carries its place in the array, and a row out of that
// order fails the read rather than hand on documents in another order.
storage::Result<void> read_reached(storage::Connection& conn, const SelectionSql& selection, const ReadOrder& order,
                                   JoinedDocuments& documents) {
    QV_TRY(const auto rowids, reached_rowids(conn, selection, order));
    storage::Params params = selection.params;
    params.emplace_back(storage::bound_list(rowids));
    std::optional<std::int64_t> previous;
    return conn.for_each_live_row(
        fmt::format("SELECT k.key, {} FROM json_each(?{}) AS k CROSS JOIN invoices AS d ON d.rowid = k.value LEFT "
                    "JOIN invoice_lines AS l ON l.company_id = d.company_id AND l.invoice_id = d.id WHERE "
                    "d.company_id = ?1{}",
                    documents.columns(), params.size(), selection.kept),
        params, [&](const storage::LiveRow& row) -> storage::Result<void> {
            const auto place = row.integer_value(0);
            if (!place || (previous && *place < *previous))
                return storage::storage_error(storage::StorageError::Kind::other,
                                              "documents were read out of their order");
            const bool starts = place != previous;
            previous = place;
            return documents.take(row, starts);
        });
}

// The documents that `selection` picks in `order`, each handed on with its lines
// once the next one begins. Without a reach one query walks the order's index
// and joins each document row to its lines in line order.
storage::Result<void> read_documents(storage::Connection& conn, const SelectionSql& selection, const ReadOrder& order,
                                     const DocumentSink& each) {
    if (each.expect) {
        QV_TRY(const auto counted, conn.fetch_one(fmt::format("SELECT count(*) FROM invoices AS d{} WHERE {}",
                                                              selection.from, selection.where),
                                                  selection.params));
        each.expect(static_cast<std::size_t>(counted.integer(0)));
    }
    if (!selection.reach.empty()) {
        // Each row begins with the document's place in the array of rowids.
        JoinedDocuments documents(selection, each, 1);
        QV_CHECK(read_reached(conn, selection, order, documents));
        documents.finish();
        return {};
    }
    JoinedDocuments documents(selection, each, 0);
    QV_CHECK(conn.for_each_live_row(
        fmt::format("SELECT {} FROM invoices AS d{} LEFT JOIN invoice_lines AS l ON l.company_id = d.company_id AND "
                    "l.invoice_id = d.id WHERE {} ORDER BY {}, l.line_nr",
                    documents.columns(), selection.from, selection.where, order.terms),
        selection.params, [&](const storage::LiveRow& row) { return documents.take(row, !documents.continues(row)); }));
    documents.finish();
    return {};
}

// Each document that `selection` picks in `order` with all its lines, handed on
// one at a time.
storage::Result<void> each_document(storage::Connection& conn, const SelectionSql& selection, const ReadOrder& order,
                                    const DocumentSink& each) {
    // The count and the documents read one state of the file: a document written
    // in between is neither counted and missed nor listed without its lines.
    return conn.in_read_snapshot([&] { return read_documents(conn, selection, order, each); });
}

bool picks_every_document(const DocumentSelection& wanted) {
    return !wanted.kind && !wanted.status && !wanted.numbered_only && wanted.kinds == DocumentSelection::Kinds::any &&
           !wanted.reach.open && !wanted.reach.issued && wanted.reach.latest_invoices == 0;
}

const ReadOrder& order_of(DocumentSelection::Order order) {
    return order == DocumentSelection::Order::issue_date ? by_issue_date : newest_created;
}

}  // namespace

storage::Result<std::vector<Invoice>> select_invoices(storage::Connection& conn, std::string_view company_id,
                                                      std::optional<DocKind> kind,
                                                      std::optional<InvoiceStatus> status) {
    std::vector<Invoice> invoices;
    DocumentSink keep{.expect = [&](std::size_t documents) { invoices.reserve(documents); },
                      .take = [&](Invoice&& invoice) { invoices.push_back(std::move(invoice)); }};
    QV_CHECK(each_document(conn, selection_of(company_id, {.kind = kind, .status = status}), newest_created, keep));
    return invoices;
}

storage::Result<void> for_each_document(storage::Connection& conn, std::string_view company_id,
                                        const DocumentSelection& wanted, const DocumentSink& each) {
    return each_document(conn, selection_of(company_id, wanted), order_of(wanted.order), each);
}

storage::Result<TextMap<Decimal>> paid_by_document(storage::Connection& conn, std::string_view company_id,
                                                   const DocumentSelection& wanted) {
    const SelectionSql selection = selection_of(company_id, wanted);
    return sum_payments_of_invoices(
        conn, fmt::format("SELECT d.id FROM invoices AS d{} WHERE {}", selection.from, selection.where),
        selection.params);
}

storage::Result<std::string> document_ids(storage::Connection& conn, std::string_view company_id,
                                          const DocumentSelection& wanted) {
    const SelectionSql selection = selection_of(company_id, wanted);
    QV_TRY(const auto row, conn.fetch_one(fmt::format("SELECT json_group_array(d.id) FROM invoices AS d{} WHERE {}",
                                                      selection.from, selection.where),
                                          selection.params));
    return row.text(0);
}

namespace {

// The numbered documents of a stored kind that is not one of ours: the ranges of
// kinds between ours, each read along the index of kinds, so that none of our
// own documents is gone through.
std::string numbered_of_other_kinds() {
    std::vector<std::string_view> ours;
    for (const auto kind : {DocKind::invoice, DocKind::quote, DocKind::order, DocKind::credit_note})
        ours.push_back(records::enum_text(kind));
    std::ranges::sort(ours);
    std::string ranges;
    for (std::size_t i = 0; i <= ours.size(); ++i) {
        std::string range;
        if (i > 0) range += fmt::format(" AND x.kind > '{}'", ours[i - 1]);
        if (i < ours.size()) range += fmt::format(" AND x.kind < '{}'", ours[i]);
        ranges += fmt::format(
            "{}SELECT x.id FROM invoices AS x INDEXED BY idx_invoices_kind_newest WHERE x.company_id = ?1{} AND "
            "+x.number IS NOT NULL",
            ranges.empty() ? "" : " UNION ALL ", range);
    }
    return ranges;
}

}  // namespace

storage::Result<TextMap<Decimal>> unsettled_invoices(storage::Connection& conn, std::string_view company_id) {
    // The finalized invoices without the mark, along its partial index, and those
    // of a stored kind that is not one of ours, which read as invoices but are
    // never marked: no document is in both.
    const std::string ids = fmt::format(
        "SELECT x.id FROM invoices AS x INDEXED BY idx_invoices_unsettled WHERE x.company_id = ?1 AND {} UNION ALL {}",
        unsettled_terms("x."), numbered_of_other_kinds());
    return sum_payments_of_each_invoice(conn, ids, {company_id});
}

storage::Result<void> insert_invoice(storage::Connection& conn, const Invoice& invoice) {
    static const std::string sql = storage::insert_sql<Invoice>();
    QV_CHECK(conn.execute(sql, storage::params_of(invoice)));
    return insert_lines(conn, invoice);
}

storage::Result<std::optional<std::string>> invoice_id_by_number(storage::Connection& conn, std::string_view company_id,
                                                                 std::string_view number) {
    return storage::read_value<std::string>(conn,
                                            "SELECT id FROM invoices WHERE company_id = ?1 AND number = ?2 LIMIT 1",
                                            {company_id, number}, "invoices", "id", {});
}

storage::Result<bool> invoice_exists(storage::Connection& conn, std::string_view company_id, std::string_view id) {
    QV_TRY(const auto row,
           conn.fetch_optional("SELECT 1 FROM invoices WHERE company_id = ?1 AND id = ?2", {company_id, id}));
    return row.has_value();
}

storage::Result<bool> relation_has_documents(storage::Connection& conn, std::string_view company_id,
                                             std::string_view relation_id) {
    QV_TRY(const auto row,
           conn.fetch_optional("SELECT 1 FROM invoices WHERE company_id = ?1 AND relation_id = ?2 LIMIT 1",
                               {company_id, relation_id}));
    return row.has_value();
}

storage::Result<bool> update_draft_row(storage::Connection& conn, const Invoice& invoice) {
    static const std::string sql = storage::update_sql<Invoice>(" AND status = 'draft'");
    QV_TRY(const auto changed, conn.execute(sql, storage::update_params_of(invoice)));
    if (changed == 0) return false;
    QV_CHECK(delete_lines(conn, invoice.company_id, invoice.id));
    QV_CHECK(insert_lines(conn, invoice));
    return true;
}

storage::Result<bool> delete_draft_row(storage::Connection& conn, std::string_view company_id, std::string_view id) {
    QV_TRY(
        const auto changed,
        conn.execute("DELETE FROM invoices WHERE company_id = ?1 AND id = ?2 AND status = 'draft'", {company_id, id}));
    if (changed == 0) return false;
    QV_CHECK(delete_lines(conn, company_id, id));
    return true;
}

storage::Result<std::string> next_document_number(storage::Connection& conn, std::string_view company_id, DocKind kind,
                                                  int year) {
    QV_TRY(const auto value,
           storage::next_sequence_value(conn, company_id, storage::document_counter_name(counter_word(kind), year)));
    return fmt::format("{}{}-{}", number_prefix(kind), year, storage::zero_padded(value, 4));
}

storage::Result<bool> assign_number(storage::Connection& conn, std::string_view company_id, std::string_view id,
                                    std::string_view number) {
    QV_TRY(const auto changed,
           conn.execute("UPDATE invoices SET number = ?3, status = 'sent' WHERE company_id = ?1 AND id = ?2 AND "
                        "number IS NULL",
                        {company_id, id, number}));
    return changed > 0;
}

storage::Result<std::optional<InvoiceStatus>> select_invoice_status(storage::Connection& conn,
                                                                    std::string_view company_id, std::string_view id) {
    QV_TRY(const auto status,
           storage::read_value<std::string>(conn, "SELECT status FROM invoices WHERE company_id = ?1 AND id = ?2",
                                            {company_id, id}, "invoices", "status", id));
    if (!status) return std::optional<InvoiceStatus>{};
    return std::optional<InvoiceStatus>{storage::stored_enum(*status, InvoiceStatus::draft)};
}

storage::Result<void> set_invoice_status(storage::Connection& conn, std::string_view company_id, std::string_view id,
                                         InvoiceStatus status) {
    QV_CHECK(conn.execute("UPDATE invoices SET status = ?3 WHERE company_id = ?1 AND id = ?2",
                          {company_id, id, records::enum_text(status)}));
    return {};
}

namespace {

// How many documents a selection picks, and how many lines they hold together
// (0 unless `count_lines`).
struct DocumentCount {
    std::int64_t documents = 0;
    std::int64_t lines = 0;
};

storage::Result<DocumentCount> count_documents(storage::Connection& conn, std::string_view company_id,
                                               const DocumentSelection& wanted, bool count_lines) {
    if (picks_every_document(wanted)) {
        QV_TRY(auto row, conn.fetch_one("SELECT (SELECT count(*) FROM invoices WHERE company_id = ?1), "
                                        "(SELECT count(*) FROM invoice_lines WHERE company_id = ?1)",
                                        {company_id}));
        return DocumentCount{row.integer(0), row.integer(1)};
    }
    const SelectionSql selection = selection_of(company_id, wanted);
    const std::string_view lines = count_lines ? "(SELECT count(*) FROM invoice_lines AS l WHERE l.company_id = "
                                                 "d.company_id AND l.invoice_id = d.id)"
                                               : "0";
    QV_TRY(auto row, conn.fetch_one(fmt::format("SELECT count(*), coalesce(sum({}), 0) FROM invoices AS d{} WHERE {}",
                                                lines, selection.from, selection.where),
                                    selection.params));
    return DocumentCount{row.integer(0), row.integer(1)};
}

}  // namespace

storage::Result<std::int64_t> count_picked_documents(storage::Connection& conn, std::string_view company_id,
                                                     const DocumentSelection& wanted) {
    QV_TRY(const auto counted, count_documents(conn, company_id, wanted, false));
    return counted.documents;
}

storage::Result<std::vector<std::string>> select_companies_with_unsettled_invoices(storage::Connection& conn) {
    QV_TRY(const auto rows, conn.fetch_all(fmt::format("SELECT DISTINCT d.company_id FROM invoices AS d WHERE {}",
                                                       unsettled_terms("d."))));
    std::vector<std::string> companies;
    companies.reserve(rows.size());
    for (const auto& row : rows) companies.push_back(row.text(0));
    return companies;
}

storage::Result<void> set_settled(storage::Connection& conn, std::string_view company_id, std::string_view id,
                                  bool settled) {
    QV_CHECK(
        conn.execute("UPDATE invoices SET settled = ?3 WHERE company_id = ?1 AND id = ?2", {company_id, id, settled}));
    return {};
}

storage::Result<std::int64_t> count_draft_invoices(storage::Connection& conn, std::string_view company_id) {
    QV_TRY(const auto row, conn.fetch_one(fmt::format("SELECT count(*) FROM invoices WHERE company_id = ?1 AND number "
                                                      "IS NULL AND {}",
                                                      kind_reads_as(DocumentSelection::Kinds::invoices, "")),
                                          {company_id}));
    return row.integer(0);
}

storage::Result<std::int64_t> count_unpaid_due_before(storage::Connection& conn, std::string_view company_id,
                                                      Date date) {
    // Along the partial index of the unsettled ones: left to itself, SQLite walks
    // every invoice of the company along the index of kinds.
    QV_TRY(const auto row,
           conn.fetch_one(fmt::format("SELECT count(*) FROM invoices AS d INDEXED BY idx_invoices_unsettled "
                                      "WHERE d.company_id = ?1 AND {} AND d.due_date < ?2 AND "
                                      "d.status <> 'paid'",
                                      unsettled_terms("d.")),
                          {company_id, format_date(date)}));
    return row.integer(0);
}

}  // namespace quorvane::invoicing
