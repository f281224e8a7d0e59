#include "bank/open_invoices.hpp"

#include <optional>
#include <string>
#include <unordered_map>

#include "bank/open_invoice_rules.hpp"
#include "common/try.hpp"
#include "invoicing/service.hpp"
#include "relations/service.hpp"

namespace quorvane::bank {
namespace {

// The open invoices as they are read, with the id of each one's relation beside it.
struct OpenInvoiceRows {
    std::vector<OpenInvoice> open;
    std::vector<std::string> relation_ids;
    std::optional<invoicing::InvoiceError> error;  // the first total that could not be computed

    // Room for every document at once: most of a busy company's invoices may be
    // open, and lists that grow as they fill would end with room for twice as many.
    void make_room(std::size_t documents) {
        open.reserve(documents);
        relation_ids.reserve(documents);
    }
    // The room of the paid ones given back, when they were more than a few.
    void fit() {
        if (open.capacity() - open.size() > open.size() / 4) open.shrink_to_fit();
    }
};

void take_open_invoice(const records::Invoice& invoice, const std::unordered_map<std::string, Decimal>& paid,
                       OpenInvoiceRows& rows) {
    if (rows.error) return;
    const auto payments = paid.find(invoice.id);
    auto open = open_invoice(invoice, payments == paid.end() ? Decimal::zero() : payments->second);
    if (!open) {
        rows.error = open.error();
        return;
    }
    if (!*open) return;
    rows.open.push_back(std::move(**open));
    rows.relation_ids.push_back(invoice.relation_id);
}

// Each invoice's relation name and IBAN, every relation read once.
storage::Result<void> add_relation_names(storage::Connection& conn, std::string_view company_id,
                                         OpenInvoiceRows& rows) {
    std::unordered_map<std::string, std::optional<relations::RelationNameAndIban>> read;
    for (std::size_t i = 0; i < rows.open.size(); ++i) {
        auto [known, first_time] = read.try_emplace(rows.relation_ids[i]);
        if (first_time) {
            QV_TRY(known->second, relations::relation_name_and_iban(conn, company_id, rows.relation_ids[i]));
        }
        if (!known->second) continue;
        rows.open[i].relation_name = known->second->name;
        rows.open[i].relation_iban = known->second->iban;
    }
    return {};
}

}  // namespace

http::ApiResult<std::vector<OpenInvoice>> read_open_invoices(storage::Connection& conn, std::string_view company_id) {
    const invoicing::DocumentFilter numbered_invoices{
        .kind = records::DocKind::invoice, .status = std::nullopt, .numbered_only = true};
    OpenInvoiceRows rows;
    QV_CHECK(conn.in_read_snapshot([&]() -> storage::Result<void> {
        QV_TRY(const auto paid, invoicing::paid_by_invoice_in(conn, company_id));
        invoicing::DocumentSink each{
            .expect = [&](std::size_t documents) { rows.make_room(documents); },
            .take = [&](records::Invoice&& invoice) { take_open_invoice(invoice, paid, rows); }};
        QV_CHECK(invoicing::for_each_document(conn, company_id, numbered_invoices, each));
        if (rows.error) return {};
        return add_relation_names(conn, company_id, rows);
    }));
    if (rows.error) return std::unexpected(invoicing::invoice_error(*rows.error));
    rows.fit();
    return std::move(rows.open);
}

}  // namespace quorvane::bank
