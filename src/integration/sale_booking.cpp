/*
 * Books an outside sale on the caller's connection and announces it afterwards. mapped_entity_in
 * decides whether the reference is new; only a new document goes on to finalizing and payment, and
 * the outcome is collected in BookedSale. announce_booking reads that result alone, so it must run
 * after the commit, and it stays silent for a sale that was booked earlier.
 */
#include "integration/sale_booking.hpp"

#include "common/try.hpp"
#include "integration/mapped_entity.hpp"
#include "references/service.hpp"

namespace quorvane::integration {
using records::DocKind;
using storage::Connection;

http::ApiResult<BookedSale> book_sale_in(Connection& conn, const std::string& company_id,
                                         const std::string& external_ref, const DraftMaker& make_draft,
                                         SaleSteps steps) {
    DocKind kind = DocKind::invoice;
    const EntityMaker create = [&](Connection& c) -> http::ApiResult<std::string> {
        QV_TRY(auto draft, make_draft(c));
        // The kind is noted before the draft is moved away, because the payment step below depends
        // on it.
        kind = draft.kind;
        return invoicing::create_invoice(c, std::move(draft));
    };
    QV_TRY(auto mapped, mapped_entity_in(conn, company_id, references::entity_types::document, external_ref, create));
    BookedSale booked{.document_id = std::move(mapped.id), .created = mapped.created};
    // Asking for payment alone still goes on to finalizing: {finalize = false, pay = true} passes
    // this check.
    if (!booked.created || (!steps.finalize && !steps.pay)) return booked;
    QV_TRY(booked.finalized, invoicing::finalize_invoice(conn, company_id, booked.document_id));
    if (steps.pay && kind == DocKind::invoice) {
        // What is open on the document as the finalizing just wrote it.
        QV_TRY(const auto settled, invoicing::register_payment(conn, company_id, booked.document_id, external_ref));
        booked.became_paid = settled && settled->became_paid;
    }
    return booked;
}

boost::asio::awaitable<void> announce_booking(const http::AppState& state, std::string company_id, BookedSale booked) {
    if (booked.finalized) invoicing::announce_finalized(state, company_id, *booked.finalized);
    if (booked.became_paid) co_await invoicing::announce_paid(state, company_id, booked.document_id);
}

}  // namespace quorvane::integration
