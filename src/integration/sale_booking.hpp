#pragma once
// Turning one outside sale into one document, once per outside reference: the
// steps that the sales push, the till's day close and the connectors' import
// share. Inside the caller's transaction the reference is looked up and, when it
// is new, the draft is made, stored, mapped, finalized and paid, so that
// concurrent bookings of one sale make one document, one number and one payment:
//
//   QV_CO_TRY(auto booked, co_await state.pool->transaction([&](Connection& conn) {
//       return book_sale_in(conn, company, ref, make_draft, {.finalize = true, .pay = paid});
//   }));
//   co_await announce_booking(state, company, booked);   // after the commit
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string>

#include "http/api_error.hpp"
#include "http/app_state.hpp"
#include "invoicing/service.hpp"
#include "records/document_records.hpp"
#include "storage/connection.hpp"

namespace quorvane::integration {

// What to do with a new document after it is stored and mapped.
struct SaleSteps {
    bool finalize = true;
    bool pay = false;  // pays what is open on an invoice (never on another kind); finalizes too
};

// What a booking did.
struct BookedSale {
    std::string document_id;
    bool created = false;  // false: the reference was mapped already, nothing was written
    std::optional<invoicing::FinalizedInvoice> finalized = std::nullopt;
    bool became_paid = false;
};

// Makes the draft of a new sale (company, relation, lines ...) on the booking's
// connection; only called when the reference is new.
using DraftMaker = std::function<http::ApiResult<records::Invoice>(storage::Connection&)>;

// Looks `external_ref` up under entity type "document": mapped, it answers the
// mapped id and writes nothing. Else creates the draft `make_draft` gives, maps
// it, finalizes it and pays it as `steps` say. The payment is of the full gross
// total, method "external", dated today, with `external_ref` as its reference.
http::ApiResult<BookedSale> book_sale_in(storage::Connection& conn, const std::string& company_id,
                                         const std::string& external_ref, const DraftMaker& make_draft,
                                         SaleSteps steps);

// The events of a committed booking: `invoice.finalized`, then `invoice.paid`.
boost::asio::awaitable<void> announce_booking(const http::AppState& state, std::string company_id, BookedSale booked);

}  // namespace quorvane::integration
