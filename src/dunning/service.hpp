#pragma once
// Dunning as the rest of the server uses it: a company's ladder and letter
// texts, the dunning state of one invoice, the list of overdue invoices, the
// letter as a document, sending it, and the automatic run of the scheduler.
//
//   QV_CO_TRY(auto levels, co_await dunning::load_dunning_levels(pool, company));
//   QV_CO_TRY(auto state, co_await dunning::compute_invoice_dunning(pool, company, id, std::nullopt));
//   QV_CO_TRY(auto run, co_await dunning::run_dunning_for_company(app, company));   // run.sent, run.failed
//
// Only the seeding of the built-in ladder, the saves and deletes, sending a letter
// and the run write.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/decimal.hpp"
#include "common/text_room.hpp"
#include "dunning/state_rules.hpp"
#include "dunning/view_rules.hpp"
#include "http/api_error.hpp"
#include "http/app_state.hpp"
#include "records/document_records.hpp"
#include "dunning/dunning_records.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::storage {
class Pool;
}

namespace quorvane::dunning {

// Gives the company the built-in ladder (dunning/rules.hpp) when it has no level
// at all, each level's id ("0001", ...) drawn from the company's "dunning_level"
// counter. On the caller's connection and in the transaction it holds: start-up
// runs it in one of its own, so that a failure leaves neither half a ladder nor a
// counter step behind; company creation runs it with the new company's row.
storage::Result<void> seed_default_levels(storage::Connection& conn, std::string_view company_id);

// The company's levels, active or not, by ascending ordinal.
boost::asio::awaitable<http::ApiResult<std::vector<records::DunningLevel>>> load_dunning_levels(storage::Pool& pool,
                                                                                                std::string company_id);

// Checks the level of `level.company_id` (Validation with the key of the first
// rule it breaks), gives a level without an id the next counter id, and stores
// it. The stored id. An id drawn before a failed store stays used.
boost::asio::awaitable<http::ApiResult<std::string>> store_dunning_level(storage::Pool& pool,
                                                                         records::DunningLevel level);

// Removes the level; an id the company does not have is no error.
boost::asio::awaitable<http::ApiResult<void>> remove_dunning_level(storage::Pool& pool, std::string company_id,
                                                                   std::string id);

// The company's stored cells only (no built-in texts), by ordinal, then segment.
boost::asio::awaitable<http::ApiResult<std::vector<records::DunningText>>> list_dunning_texts(storage::Pool& pool,
                                                                                              std::string company_id);

// Stores the cell of `text.company_id` as sent; "error.dunning.segment_required"
// for a blank segment.
boost::asio::awaitable<http::ApiResult<void>> store_dunning_text(storage::Pool& pool, records::DunningText text);

// Removes the cell; a cell the company does not have is no error.
boost::asio::awaitable<http::ApiResult<void>> remove_dunning_text(storage::Pool& pool, std::string company_id,
                                                                  std::int64_t level_ordinal, std::string segment);

// The invoice's gross total minus its payments (an unreadable payment amount
// counts as 0); zero or negative once paid. A line that does not compute answers
// its key.
boost::asio::awaitable<http::ApiResult<Decimal>> outstanding_amount(storage::Pool& pool, std::string company_id,
                                                                    const records::Invoice& invoice);

// The dunning state of the invoice today, at `requested_level` (an ordinal the
// company must have; its state and days are not consulted) or, without one, at
// the level that is due. Fails, in this order: 404 for an unknown invoice, then
// "error.dunning.only_invoice", "not_finalized", "no_due_date", a line's key,
// "not_open", 404 for an unknown requested level, "nothing_due". Only reads.
boost::asio::awaitable<http::ApiResult<InvoiceDunning>> compute_invoice_dunning(
    storage::Pool& pool, std::string company_id, std::string invoice_id, std::optional<std::int64_t> requested_level);

// The reply body {"items":[row, ...]} of the overdue list: the company's numbered
// invoices (any status) at least one day past their due date with something
// open, newest first, each with its last level sent and the level that is due
// next (view_rules.hpp's OverdueInvoice). Each row is written as its invoice is
// read, in one read snapshot with the ladder, the payment sums and the letters
// sent, in one of the pool's turns for bulk reads when many invoices are open,
// into room held from `budget` (the reply's; none: not held). A line of a
// listed invoice that does not compute fails the whole list; a list that finds
// no room to its end is answered busy.
boost::asio::awaitable<http::ApiResult<WholeText>> overdue_invoices_text(storage::Pool& pool, std::string company_id,
                                                                         TextBudget* budget = nullptr);

// The letter PDF of the state with the company's renderer: `pdf_renderer`
// exactly "nodl" sends it to the template engine (whose reply must be a PDF),
// anything else draws the built-in letter. Fails with the letterhead's storage
// error, the logo's (built in) or the engine's key. Writes nothing.
boost::asio::awaitable<http::ApiResult<std::string>> render_dunning_document(const http::AppState& state,
                                                                             std::string company_id,
                                                                             const InvoiceDunning& dunning);

// Sends the letter of the invoice that is due, or of `requested_level`, by
// `channel` ("post": only logged, to be printed; "email": mailed with its PDF),
// and logs it. The chosen level is claimed by its log row before anything is
// sent, so concurrent sends without a level give one letter per level; a
// requested level is sent and logged again. A letter that cannot be delivered
// leaves no log row. Fails with the state's errors, "error.delivery.no_email",
// the rendering's error or "error.delivery.failed".
boost::asio::awaitable<http::ApiResult<SendReply>> send_invoice_dunning(const http::AppState& state,
                                                                        std::string company_id,
                                                                        std::string invoice_id, std::string channel,
                                                                        std::optional<std::int64_t> requested_level);

// What one automatic run did: letters mailed and logged, and letters that were
// due but could not be rendered or delivered (each one a WARN line).
struct DunningRun {
    std::uint64_t sent = 0;
    std::uint64_t failed = 0;
};

// Mails the due letter of every invoice of the company (newest first, at most
// one level per invoice) whose customer has an e-mail address. An invoice that
// is not due, not reachable or not delivered is passed over; the invoice list or
// a log row that cannot be read or written ends the run with that error.
boost::asio::awaitable<http::ApiResult<DunningRun>> run_dunning_for_company(const http::AppState& state,
                                                                            std::string company_id);

}  // namespace quorvane::dunning
