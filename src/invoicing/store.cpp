#include "invoicing/store.hpp"

#include <fmt/format.h>

#include "invoicing/kind_rules.hpp"
#include "records/enumeration.hpp"
#include "storage/counters.hpp"
#include "storage/pool.hpp"
#include "storage/row_reader.hpp"

namespace quorvane::invoicing {
namespace {

using records::DocKind;
using records::Invoice;
using records::InvoiceLine;
using records::InvoiceStatus;

constexpr std::string_view invoice_columns =
    "company_id, id, kind, number, source_id, relation_id, issue_date, due_date, currency, reference, notes, status, "
    "prices_include_vat";

constexpr std::string_view line_columns =
    "line_nr, line_type, description, quantity, unit, unit_price, vat, discount_pct, catalog_item_id";

using storage::RowReader;
using storage::stored_date;
using storage::stored_enum;

storage::Result<Invoice> invoice_from_row(const storage::Row& row) {
    RowReader read(row, "invoices");
    Invoice invoice;
    invoice.company_id = read.text("company_id");
    invoice.id = read.text("id");
    invoice.kind = stored_enum(read.text("kind"), DocKind::invoice);
    invoice.number = read.opt_text("number");
    invoice.source_id = read.opt_text("source_id");
    invoice.relation_id = read.text("relation_id");
    invoice.issue_date = stored_date(read.text("issue_date"));
    if (auto due = read.opt_text("due_date")) invoice.due_date = stored_date(*due);
    invoice.currency = read.text("currency");
    invoice.reference = read.opt_text("reference");
    invoice.notes = read.opt_text("notes");
    invoice.status = stored_enum(read.text("status"), InvoiceStatus::draft);
    invoice.prices_include_vat = read.integer("prices_include_vat") != 0;
    if (auto ok = read.status(); !ok) return std::unexpected(ok.error());
    return invoice;
}

storage::Result<InvoiceLine> invoice_line_from_row(const storage::Row& row) {
    RowReader read(row, "invoice_lines");
    InvoiceLine line;
    line.line_nr = read.integer("line_nr");
    line.line_type = read.text("line_type") == "text" ? records::LineType::text : records::LineType::item;
    line.description = read.text("description");
    line.quantity = read.text("quantity");
    line.unit = read.opt_text("unit");
    line.unit_price = read.text("unit_price");
    line.vat = stored_enum(read.text("vat"), records::VatTreatment::standard);
    line.discount_pct = read.opt_text("discount_pct");
    line.catalog_item_id = read.opt_text("catalog_item_id");
    if (auto ok = read.status(); !ok) return std::unexpected(ok.error());
    return line;
}

// Decodes the document rows and attaches each one's lines.
storage::Result<std::vector<Invoice>> with_lines(storage::Connection& conn, const std::vector<storage::Row>& rows) {
    std::vector<Invoice> invoices;
    invoices.reserve(rows.size());
    for (const auto& row : rows) {
        auto invoice = invoice_from_row(row);
        if (!invoice) return std::unexpected(invoice.error());
        auto lines = select_invoice_lines(conn, invoice->company_id, invoice->id);
        if (!lines) return std::unexpected(lines.error());
        invoice->lines = std::move(*lines);
        invoices.push_back(std::move(*invoice));
    }
    return invoices;
}

std::optional<std::string> date_text(const std::optional<Date>& date) {
    if (!date) return std::nullopt;
    return format_date(*date);
}

storage::Result<void> insert_lines(storage::Connection& conn, const Invoice& invoice) {
    for (const auto& line : invoice.lines) {
        auto done = conn.execute(
            "INSERT INTO invoice_lines (company_id, invoice_id, line_nr, line_type, description, quantity, unit, "
            "unit_price, vat, discount_pct, catalog_item_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
            {invoice.company_id, invoice.id, line.line_nr, records::enum_text(line.line_type), line.description,
             line.quantity, line.unit, line.unit_price, records::enum_text(line.vat), line.discount_pct,
             line.catalog_item_id});
        if (!done) return std::unexpected(done.error());
    }
    return {};
}

storage::Result<void> delete_lines(storage::Connection& conn, std::string_view company_id, std::string_view invoice_id) {
    auto done =
        conn.execute("DELETE FROM invoice_lines WHERE company_id = ?1 AND invoice_id = ?2", {company_id, invoice_id});
    if (!done) return std::unexpected(done.error());
    return {};
}

storage::Result<bool> exists(storage::Connection& conn, std::string_view sql, std::string_view company_id, std::string_view id) {
    auto row = conn.fetch_optional(sql, {company_id, id});
    if (!row) return std::unexpected(row.error());
    return row->has_value();
}

}  // namespace

storage::Result<std::vector<InvoiceLine>> select_invoice_lines(storage::Connection& conn, std::string_view company_id,
                                                      std::string_view invoice_id) {
    auto rows = conn.fetch_all(fmt::format("SELECT {} FROM invoice_lines WHERE company_id = ?1 AND invoice_id = ?2 "
                                           "ORDER BY line_nr",
                                           line_columns),
                               {company_id, invoice_id});
    if (!rows) return std::unexpected(rows.error());
    std::vector<InvoiceLine> lines;
    lines.reserve(rows->size());
    for (const auto& row : *rows) {
        auto line = invoice_line_from_row(row);
        if (!line) return std::unexpected(line.error());
        lines.push_back(std::move(*line));
    }
    return lines;
}

storage::Result<std::optional<Invoice>> select_invoice(storage::Connection& conn, std::string_view company_id, std::string_view id) {
    auto row = conn.fetch_optional(
        fmt::format("SELECT {} FROM invoices WHERE company_id = ?1 AND id = ?2", invoice_columns), {company_id, id});
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<Invoice>{};
    auto invoices = with_lines(conn, {**row});
    if (!invoices) return std::unexpected(invoices.error());
    return std::optional<Invoice>{std::move(invoices->front())};
}

// Pool forms capture by reference (see counters.cpp).
boost::asio::awaitable<storage::Result<std::optional<Invoice>>> select_invoice(storage::Pool& pool, std::string company_id,
                                                                      std::string id) {
    co_return co_await pool.run([&](storage::Connection& conn) { return select_invoice(conn, company_id, id); });
}

storage::Result<std::vector<Invoice>> select_invoices(storage::Connection& conn, std::string_view company_id, std::optional<DocKind> kind,
                                             std::optional<InvoiceStatus> status) {
    const std::string_view kind_text = kind ? records::enum_text(*kind) : std::string_view{};
    const std::string_view status_text = status ? records::enum_text(*status) : std::string_view{};
    auto rows = conn.fetch_all(fmt::format("SELECT {} FROM invoices WHERE company_id = ?1 "
                                           "AND (?2 = '' OR kind = ?2) AND (?3 = '' OR status = ?3) "
                                           "ORDER BY created_at DESC",
                                           invoice_columns),
                               {company_id, kind_text, status_text});
    if (!rows) return std::unexpected(rows.error());
    return with_lines(conn, *rows);
}

boost::asio::awaitable<storage::Result<std::vector<Invoice>>> select_invoices(storage::Pool& pool, std::string company_id,
                                                                     std::optional<DocKind> kind,
                                                                     std::optional<InvoiceStatus> status) {
    co_return co_await pool.run([&](storage::Connection& conn) { return select_invoices(conn, company_id, kind, status); });
}

storage::Result<void> insert_invoice(storage::Connection& conn, const Invoice& invoice) {
    auto done = conn.execute(
        "INSERT INTO invoices (company_id, id, kind, number, source_id, relation_id, issue_date, due_date, currency, "
        "reference, notes, status, prices_include_vat) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
        {invoice.company_id, invoice.id, records::enum_text(invoice.kind), invoice.number, invoice.source_id,
         invoice.relation_id, format_date(invoice.issue_date), date_text(invoice.due_date), invoice.currency,
         invoice.reference, invoice.notes, records::enum_text(invoice.status), invoice.prices_include_vat});
    if (!done) return std::unexpected(done.error());
    return insert_lines(conn, invoice);
}

storage::Result<bool> invoice_exists(storage::Connection& conn, std::string_view company_id, std::string_view id) {
    return exists(conn, "SELECT 1 FROM invoices WHERE company_id = ?1 AND id = ?2", company_id, id);
}

storage::Result<bool> update_draft_row(storage::Connection& conn, const Invoice& invoice) {
    auto changed = conn.execute(
        "UPDATE invoices SET relation_id = ?3, issue_date = ?4, due_date = ?5, currency = ?6, reference = ?7, "
        "notes = ?8, status = ?9, prices_include_vat = ?10, kind = ?11, source_id = ?12 "
        "WHERE company_id = ?1 AND id = ?2 AND status = 'draft'",
        {invoice.company_id, invoice.id, invoice.relation_id, format_date(invoice.issue_date),
         date_text(invoice.due_date), invoice.currency, invoice.reference, invoice.notes,
         records::enum_text(invoice.status), invoice.prices_include_vat, records::enum_text(invoice.kind),
         invoice.source_id});
    if (!changed) return std::unexpected(changed.error());
    if (*changed == 0) return false;
    if (auto done = delete_lines(conn, invoice.company_id, invoice.id); !done) return std::unexpected(done.error());
    if (auto done = insert_lines(conn, invoice); !done) return std::unexpected(done.error());
    return true;
}

storage::Result<bool> delete_draft_row(storage::Connection& conn, std::string_view company_id, std::string_view id) {
    auto changed =
        conn.execute("DELETE FROM invoices WHERE company_id = ?1 AND id = ?2 AND status = 'draft'", {company_id, id});
    if (!changed) return std::unexpected(changed.error());
    if (*changed == 0) return false;
    if (auto done = delete_lines(conn, company_id, id); !done) return std::unexpected(done.error());
    return true;
}

storage::Result<std::string> next_document_number(storage::Connection& conn, std::string_view company_id, DocKind kind, int year) {
    auto value = storage::next_sequence_value(conn, company_id, storage::document_counter_name(invoicing::counter_word(kind), year));
    if (!value) return std::unexpected(value.error());
    return fmt::format("{}{}-{}", invoicing::number_prefix(kind), year, storage::zero_padded(*value, 4));
}

storage::Result<bool> assign_number(storage::Connection& conn, std::string_view company_id, std::string_view id,
                           std::string_view number) {
    auto changed = conn.execute(
        "UPDATE invoices SET number = ?3, status = 'sent' WHERE company_id = ?1 AND id = ?2 AND number IS NULL",
        {company_id, id, number});
    if (!changed) return std::unexpected(changed.error());
    return *changed > 0;
}

storage::Result<std::optional<InvoiceStatus>> select_invoice_status(storage::Connection& conn, std::string_view company_id,
                                                           std::string_view id) {
    auto row = conn.fetch_optional("SELECT status FROM invoices WHERE company_id = ?1 AND id = ?2", {company_id, id});
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<InvoiceStatus>{};
    RowReader read(**row, "invoices");
    auto status = stored_enum(read.text("status"), InvoiceStatus::draft);
    if (auto ok = read.status(); !ok) return std::unexpected(ok.error());
    return std::optional<InvoiceStatus>{status};
}

storage::Result<void> set_invoice_status(storage::Connection& conn, std::string_view company_id, std::string_view id,
                                InvoiceStatus status) {
    auto done = conn.execute("UPDATE invoices SET status = ?3 WHERE company_id = ?1 AND id = ?2",
                             {company_id, id, records::enum_text(status)});
    if (!done) return std::unexpected(done.error());
    return {};
}

storage::Result<std::optional<LedgerBooking>> select_ledger_booking(storage::Connection& conn, std::string_view company_id,
                                                           std::string_view invoice_id) {
    auto row = conn.fetch_optional(
        "SELECT booking_ref, document_number FROM ledger_bookings WHERE company_id = ?1 AND invoice_id = ?2",
        {company_id, invoice_id});
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<LedgerBooking>{};
    RowReader read(**row, "ledger_bookings");
    LedgerBooking booking{read.text("booking_ref"), read.text("document_number")};
    if (auto ok = read.status(); !ok) return std::unexpected(ok.error());
    return std::optional<LedgerBooking>{std::move(booking)};
}

storage::Result<std::vector<PaymentEntry>> select_payments(storage::Connection& conn, std::string_view company_id,
                                                  std::string_view invoice_id) {
    auto rows = conn.fetch_all(
        "SELECT id, amount, paid_on, method, reference FROM payments WHERE company_id = ?1 AND invoice_id = ?2 "
        "ORDER BY paid_on, created_at",
        {company_id, invoice_id});
    if (!rows) return std::unexpected(rows.error());
    std::vector<PaymentEntry> payments;
    payments.reserve(rows->size());
    for (const auto& row : *rows) {
        RowReader read(row, "payments");
        PaymentEntry entry{read.text("id"), read.text("amount"), read.text("paid_on"), read.text("method"),
                           read.opt_text("reference")};
        if (auto ok = read.status(); !ok) return std::unexpected(ok.error());
        payments.push_back(std::move(entry));
    }
    return payments;
}

}  // namespace quorvane::invoicing
