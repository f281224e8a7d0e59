/*
 * Pushes a sale, reports its status, and turns a pushed order into an invoice. Both writing calls
 * do their lookups and booking in one pool transaction, then announce and e-mail after it, and
 * finally read the status view afresh. Outside references carry the state between calls: a
 * repeated push or conversion finds the mapped document and answers it instead of making another.
 * References are trimmed on the way in, so the same sale is found however it was padded.
 */
#include "integration/sales_push.hpp"

#include "common/dates.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "integration/mapped_entity.hpp"
#include "integration/push_rules.hpp"
#include "integration/sale_booking.hpp"
#include "integration/sale_view.hpp"
#include "invoicing/document_reads.hpp"
#include "invoicing/service.hpp"
#include "records/error_catalogue.hpp"
#include "records/record_text_writer.hpp"
#include "references/service.hpp"
#include "relations/service.hpp"
#include "storage/operations.hpp"

namespace quorvane::integration {
namespace {

namespace asio = boost::asio;

using http::ApiResult;
using records::CustomerRef;
using records::DocKind;
using storage::Connection;

// Blank text counts as not given, so a customer field of only spaces falls through to the next way
// of finding the relation.
bool given(const std::optional<std::string>& text) { return text && !is_blank(*text); }

// The relation of the sale's customer: the named relation, the relation mapped
// to the customer's reference, or a new one (mapped when it has a reference).
ApiResult<std::string> resolve_sale_customer_in(Connection& conn, const std::string& company_id,
                                                const CustomerRef& customer) {
    // A named relation wins over the customer's reference and name. An unknown id is an error and
    // does not fall back to them.
    if (given(customer.relation_id)) {
        QV_TRY(const bool known, relations::relation_exists(conn, company_id, *customer.relation_id));
        if (!known) return std::unexpected(http::not_found("Relation", *customer.relation_id));
        return *customer.relation_id;
    }
    // The name is required only when a relation has to be made, so a customer whose reference is
    // already mapped may come without one.
    const EntityMaker create = [&](Connection& c) -> ApiResult<std::string> {
        if (!given(customer.name))
            return std::unexpected(http::validation_error(records::error_keys::integration_customer_required));
        return relations::create_relation(c, relation_from_customer(company_id, customer));
    };
    // Without a reference there is nothing to recognise the customer by later, so each new sale of
    // this kind makes a relation of its own.
    if (!given(customer.external_ref)) return create(conn);
    const std::string reference(trim_white_space(*customer.external_ref));
    QV_TRY(auto mapped, mapped_entity_in(conn, company_id, references::entity_types::relation, reference, create));
    return std::move(mapped.id);
}

// After the commit: the events, then the e-mail of a document made now.
asio::awaitable<void> after_booking(const http::AppState& state, const std::string& company_id,
                                    const BookedSale& booked, bool email) {
    co_await announce_booking(state, company_id, booked);
    // `created` keeps a repeated push from sending the e-mail a second time. The events need no
    // such check, as a booking that made nothing has none to announce.
    if (booked.created && email) co_await email_pushed_document(state, company_id, booked.document_id);
}

// What the order-to-invoice call answers: the document and the reference shown,
// and the booking when it made the invoice now.
struct OrderInvoicing {
    std::string document_id;
    std::string shown_ref;
    std::optional<BookedSale> booked;
};

// Looks for an invoice made earlier, then for the order, and converts only when the first is
// missing and the second is not yet an invoice. For sale "S-1" the first lookup is "S-1#invoice"
// and the second "S-1". `paid` matters only when the invoice is made now; the two early answers
// register no payment.
ApiResult<OrderInvoicing> invoice_order_in(Connection& conn, const std::string& company_id, const std::string& sale_ref,
                                           const std::string& invoice_ref, bool paid) {
    QV_TRY(const auto invoiced,
           references::find_external_ref(conn, company_id, references::entity_types::document, invoice_ref));
    if (invoiced) return OrderInvoicing{*invoiced, invoice_ref, std::nullopt};
    QV_TRY(const auto order_id,
           references::find_external_ref(conn, company_id, references::entity_types::document, sale_ref));
    if (!order_id) return std::unexpected(http::not_found("Order", sale_ref));
    QV_TRY(const auto order, invoicing::get_invoice(conn, company_id, *order_id));
    // The mapping can outlive its document, so a found reference still needs this check. The
    // message then names the mapped id, not the sale's reference.
    if (!order) return std::unexpected(http::not_found("Order", *order_id));
    // The sale was pushed as an invoice from the start, so it is answered under its own reference
    // and no "#invoice" mapping is made.
    if (order->kind == DocKind::invoice) return OrderInvoicing{order->id, sale_ref, std::nullopt};
    // `order` is captured by reference, which holds because book_sale_in calls the maker before it
    // returns.
    const DraftMaker convert = [&](Connection& c) {
        return invoicing::converted_invoice(c, company_id, order->id, DocKind::invoice);
    };
    QV_TRY(auto booked, book_sale_in(conn, company_id, invoice_ref, convert, {.finalize = true, .pay = paid}));
    // The id is copied and not moved out, because the booking passed on below needs its own
    // document_id for the events and the e-mail.
    std::string id = booked.document_id;
    return OrderInvoicing{std::move(id), invoice_ref, std::move(booked)};
}

}  // namespace

// The pool jobs capture by reference: the parameters live in the coroutine frame
// until the job has answered (see storage/pool.hpp).

asio::awaitable<ApiResult<records::ObjectText>> push_sale(const http::AppState& state, std::string company_id,
                                                          records::SaleBody body) {
    auto reference = pushed_reference(body.external_ref);
    if (!reference) co_return std::unexpected(http::validation_error(std::string(reference.error())));
    // This runs only for a new reference, so repeating a booked sale answers its document even if
    // the lines or the customer are now missing. Lines are checked first, so a sale without them
    // creates no relation. A new relation is made on the booking's connection, in the same
    // transaction as the document.
    const DraftMaker make_draft = [&](Connection& conn) -> ApiResult<records::Invoice> {
        if (body.lines.empty()) return std::unexpected(http::validation_error(records::error_keys::invoice_no_lines));
        QV_TRY(auto relation_id, resolve_sale_customer_in(conn, company_id, body.customer));
        return sale_document(company_id, body, std::move(relation_id), today_local());
    };
    // Paying and e-mailing both imply finalizing: {finalize = false, paid = false, email = true}
    // gives finalize true and pay false. For an order, `pay` has no further effect, since
    // book_sale_in pays invoices only.
    const SaleSteps steps{.finalize = body.finalize || body.paid || body.email, .pay = body.paid};
    QV_CO_TRY(const auto booked, co_await state.pool->transaction([&](Connection& conn) {
        return book_sale_in(conn, company_id, *reference, make_draft, steps);
    }));
    co_await after_booking(state, company_id, booked, body.email);
    // Read after the commit, so the view includes the finalizing and payment just done, or the
    // present state of a sale pushed before.
    co_return co_await sale_status_view(state, company_id, booked.document_id, *reference);
}

asio::awaitable<ApiResult<records::ObjectText>> sale_status(const http::AppState& state, std::string company_id,
                                                            std::string given_ref) {
    // Trimmed as the push trimmed it before mapping, so " S-1 " finds the sale stored as "S-1".
    std::string reference(trim_white_space(given_ref));
    QV_CO_TRY(const auto id, co_await storage::read(*state.pool, references::find_external_ref, company_id,
                                                    references::entity_types::document, reference));
    if (!id) co_return std::unexpected(http::not_found("Sale", reference));
    co_return co_await sale_status_view(state, company_id, *id, reference);
}

asio::awaitable<ApiResult<records::ObjectText>> invoice_sale_order(const http::AppState& state, std::string company_id,
                                                                   std::string given_ref,
                                                                   records::InvoiceOrderBody body) {
    const std::string sale_ref(trim_white_space(given_ref));
    // The suffix gives the invoice a mapping beside the order's under the same entity type.
    // Changing it would hide invoices already made, and a repeated call would convert their orders
    // again.
    const std::string invoice_ref = sale_ref + "#invoice";
    QV_CO_TRY(const auto result, co_await state.pool->transaction([&](Connection& conn) {
        return invoice_order_in(conn, company_id, sale_ref, invoice_ref, body.paid);
    }));
    // `booked` is empty when an existing invoice is answered, so a repeated call sends neither
    // events nor e-mail, even with `email` set.
    if (result.booked) co_await after_booking(state, company_id, *result.booked, body.email);
    co_return co_await sale_status_view(state, company_id, result.document_id, result.shown_ref);
}

}  // namespace quorvane::integration
