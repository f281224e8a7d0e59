#include "bank/open_invoices.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "bank/open_invoice_rules.hpp"
#include "common/text_room.hpp"
#include "common/try.hpp"
#include "invoicing/document_reads.hpp"
#include "invoicing/service.hpp"
#include "relations/service.hpp"

namespace quorvane::bank {
namespace {

using Relation = std::optional<relations::RelationNameAndIban>;

// What is done with the open invoices as they are read: room for the number of
// documents, then each open invoice with the number of its relation (counted
// from 0 in the order the relations first appear), then each of those
// relations in that order (none when the company no longer has it).
struct OpenInvoiceSink {
    std::function<void(std::size_t documents)> make_room;
    std::function<void(OpenInvoice&& invoice, std::uint32_t relation)> take;
    std::function<void(const Relation& relation)> take_relation;
};

// The relations the open invoices name, numbered as they first appear.
struct RelationNumbers {
    std::unordered_map<std::string, std::uint32_t> numbers;
    std::vector<const std::string*> ids;  // by number

    std::uint32_t of(const std::string& relation_id) {
        auto [known, first_time] = numbers.try_emplace(relation_id, static_cast<std::uint32_t>(ids.size()));
        if (first_time) ids.push_back(&known->first);
        return known->second;
    }
};

// Goes through the numbered invoices that can still be open one document at a
// time (those known to be paid in full are never read: the rule would pass them
// over, and their lines compute); the first total that cannot be computed is
// the error, and nothing is taken after it.
storage::Result<std::optional<invoicing::InvoiceError>> walk_open_invoices(storage::Connection& conn,
                                                                           std::string_view company_id,
                                                                           const OpenInvoiceSink& sink) {
    const invoicing::DocumentSelection open = invoicing::open_invoices();
    QV_TRY(const auto paid, invoicing::paid_by_document(conn, company_id, open));
    std::optional<invoicing::InvoiceError> error;
    RelationNumbers relations;
    const auto take = [&](records::Invoice&& invoice) {
        if (error) return;
        const Decimal* payments = paid.find(invoice.id);
        auto open = open_invoice(invoice, payments ? *payments : Decimal::zero());
        if (!open)
            error = open.error();
        else if (*open)
            sink.take(std::move(**open), relations.of(invoice.relation_id));
    };
    const invoicing::DocumentSink each{.expect = sink.make_room, .take = take};
    QV_CHECK(invoicing::for_each_document(conn, company_id, open, each));
    if (error) return error;
    // Each relation read once, however many open invoices it has, all in one query.
    std::vector<std::string_view> ids;
    ids.reserve(relations.ids.size());
    for (const std::string* id : relations.ids) ids.emplace_back(*id);
    QV_TRY(const auto named, relations::relation_names_and_ibans(conn, company_id, ids));
    for (const auto& relation : named) sink.take_relation(relation);
    return std::nullopt;
}

// The walk in the caller's read snapshot.
http::ApiResult<void> read_in_snapshot(storage::Connection& conn, std::string_view company_id,
                                       const OpenInvoiceSink& sink) {
    QV_TRY(const auto error,
           storage::read_in_one_snapshot(conn, [&] { return walk_open_invoices(conn, company_id, sink); }));
    if (error) return std::unexpected(invoicing::invoice_error(*error));
    return {};
}

}  // namespace

http::ApiResult<std::vector<OpenInvoice>> read_open_invoices(storage::Connection& conn, std::string_view company_id) {
    std::vector<OpenInvoice> open;
    std::vector<std::uint32_t> relation_of;
    std::vector<Relation> relations;
    // Room for every document at once: most of a busy company's invoices may be
    // open, and lists that grow as they fill would end with room for twice as many.
    const OpenInvoiceSink sink{.make_room =
                                   [&](std::size_t documents) {
                                       open.reserve(documents);
                                       relation_of.reserve(documents);
                                   },
                               .take =
                                   [&](OpenInvoice&& invoice, std::uint32_t relation) {
                                       open.push_back(std::move(invoice));
                                       relation_of.push_back(relation);
                                   },
                               .take_relation = [&](const Relation& relation) { relations.push_back(relation); }};
    QV_CHECK(read_in_snapshot(conn, company_id, sink));
    for (std::size_t i = 0; i < open.size(); ++i) {
        const Relation& relation = relations[relation_of[i]];
        if (!relation) continue;
        open[i].relation_name = relation->name;
        open[i].relation_iban = relation->iban;
    }
    // The room of the paid ones given back, when they were more than a few.
    give_back_spare_room(open);
    return open;
}

http::ApiResult<OpenInvoiceTable> read_open_invoice_table(storage::Connection& conn, std::string_view company_id) {
    OpenInvoiceTable table;
    const OpenInvoiceSink sink{
        .make_room = [&](std::size_t documents) { table.reserve(documents); },
        .take = [&](OpenInvoice&& invoice, std::uint32_t relation) { table.add_invoice(invoice, relation); },
        .take_relation =
            [&](const Relation& relation) {
                if (relation)
                    table.add_relation(relation->iban, relation->name);
                else
                    table.add_relation(std::nullopt, std::nullopt);
            }};
    QV_CHECK(read_in_snapshot(conn, company_id, sink));
    return table;
}

}  // namespace quorvane::bank
