#include "integration/pos_push.hpp"

#include "common/dates.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "integration/mapped_entity.hpp"
#include "integration/pos_rules.hpp"
#include "integration/pos_store.hpp"
#include "integration/push_rules.hpp"
#include "integration/sale_booking.hpp"
#include "integration/sale_view.hpp"
#include "integration/view_rules.hpp"
#include "records/error_catalogue.hpp"
#include "records/record_text_writer.hpp"
#include "references/service.hpp"
#include "storage/operations.hpp"

namespace quorvane::integration {
namespace {

namespace asio = boost::asio;

using http::ApiResult;
using storage::Connection;

// The register trimmed; blank: "error.pos.register_required".
ApiResult<std::string> required_register(std::string_view given) {
    const auto trimmed = trim_white_space(given);
    if (trimmed.empty()) return std::unexpected(http::validation_error(records::error_keys::pos_register_required));
    return std::string(trimmed);
}

// The invoice of the day's close, when the day is closed.
storage::Result<std::optional<std::string>> day_close_invoice_id(Connection& conn, const std::string& company_id,
                                                                 const std::string& register_, const std::string& day) {
    return references::find_external_ref(conn, company_id, references::entity_types::document,
                                         day_close_reference(register_, day));
}

enum class Stored { accepted, duplicate, day_closed };

// The day's open lines with `line` must still make an invoice that can be
// closed; refused with the line's key otherwise. Where the day's remembered
// bound leaves room for the line that is known at once; else the open lines are
// read and added up, which gives the day's bound anew.
ApiResult<void> check_day_in(Connection& conn, const std::string& company_id, const NewPosTransaction& line,
                             DayBounds& bounds) {
    const PosDay day{company_id, line.register_, line.business_day};
    if (const auto known = bounds.find(day); known) {
        if (const auto added = line_bound(line.line); added) {
            if (const auto raised = known->add(*added); raised && below_amount_limit(*raised)) {
                bounds.set(day, *raised);
                return {};
            }
        }
    }
    QV_TRY(auto lines, open_pos_lines(conn, company_id, line.register_, line.business_day));
    lines.push_back(line.line);
    if (auto closable = closable_day(lines); !closable)
        return std::unexpected(http::validation_error(std::string(closable.error())));
    if (const auto bound = day_bound(lines); bound) bounds.set(day, *bound);
    return {};
}

// The closed-day check, the day's total and the insert share one transaction: a
// line either lands before the close (which then invoices it) or meets the
// closed day, and two pushes of one day cannot both pass the total.
ApiResult<Stored> store_line_in(Connection& conn, const std::string& company_id, const NewPosTransaction& line,
                                DayBounds& bounds) {
    QV_TRY(const bool present, pos_transaction_exists(conn, company_id, line.register_, line.line.external_ref));
    if (present) return Stored::duplicate;
    QV_TRY(const auto closed, day_close_invoice_id(conn, company_id, line.register_, line.business_day));
    if (closed) return Stored::day_closed;
    QV_CHECK(check_day_in(conn, company_id, line, bounds));
    QV_TRY(const bool inserted, insert_pos_transaction(conn, company_id, line));
    return inserted ? Stored::accepted : Stored::duplicate;
}

records::ObjectText pushed_text(bool accepted, const std::string& day, const std::string& register_) {
    records::ObjectText out;
    out.add("accepted", accepted);
    out.add("business_day", day);
    out.add("register", register_);
    return out;
}

// A new day close: the open lines, the register's relation, then the invoice,
// numbered, paid and given to exactly the lines it was made of.
ApiResult<BookedSale> close_day_in(Connection& conn, const std::string& company_id, const std::string& register_,
                                   const std::string& day, const std::string& reference, bool prices_include_vat) {
    QV_TRY(const auto closed,
           references::find_external_ref(conn, company_id, references::entity_types::document, reference));
    if (closed) return BookedSale{.document_id = *closed};
    QV_TRY(const auto lines, open_pos_lines(conn, company_id, register_, day));
    if (lines.empty()) return std::unexpected(http::validation_error(records::error_keys::pos_nothing_to_close));
    QV_TRY(auto relation_id, mapped_relation_in(conn, company_id, register_reference(register_),
                                                register_relation(company_id, register_)));
    const DraftMaker make_draft = [&](Connection&) -> ApiResult<records::Invoice> {
        return day_close_invoice(company_id, register_, day, relation_id, lines, prices_include_vat, today_local());
    };
    QV_TRY(auto booked, book_sale_in(conn, company_id, reference, make_draft, {.finalize = true, .pay = true}));
    QV_CHECK(mark_pos_lines_invoiced(conn, company_id, register_, lines, booked.document_id));
    return booked;
}

}  // namespace

// The pool jobs capture by reference: the parameters live in the coroutine frame
// until the job has answered (see storage/pool.hpp).

asio::awaitable<ApiResult<PosPushed>> push_pos_transaction(const http::AppState& state, std::string company_id,
                                                           records::PosTxBody body, std::shared_ptr<DayBounds> bounds) {
    QV_CO_TRY(auto register_, required_register(body.register_));
    auto reference = pushed_reference(body.external_ref);
    if (!reference) co_return std::unexpected(http::validation_error(std::string(reference.error())));
    const std::string day = business_day(body.business_day, today_local());
    auto line = pushed_pos_line(body, std::move(*reference));
    if (!line) co_return std::unexpected(http::validation_error(std::string(line.error())));
    const NewPosTransaction transaction{register_, day, std::move(*line)};
    QV_CO_TRY(const auto stored, co_await state.pool->transaction([&](Connection& conn) {
        return store_line_in(conn, company_id, transaction, *bounds);
    }));
    if (stored == Stored::day_closed) co_return PosPushed{};
    co_return PosPushed{pushed_text(stored == Stored::accepted, day, register_)};
}

asio::awaitable<ApiResult<records::ObjectText>> pos_batch(const http::AppState& state, std::string company_id,
                                                          std::string given_register,
                                                          std::optional<std::string> given_day) {
    QV_CO_TRY(const auto register_, required_register(given_register));
    const std::string day = business_day(given_day, today_local());
    const std::string reference = day_close_reference(register_, day);
    QV_CO_TRY(const auto closed, co_await storage::read(*state.pool, references::find_external_ref, company_id,
                                                        references::entity_types::document, reference));
    if (closed) {
        QV_CO_TRY(auto view, co_await sale_status_view(state, company_id, *closed, reference));
        view.add("closed", true);
        view.add("register", register_);
        view.add("business_day", day);
        co_return view;
    }
    QV_CO_TRY(const auto lines, co_await storage::read(*state.pool, open_pos_lines, company_id, register_, day));
    co_return open_day_text(register_, day, lines);
}

asio::awaitable<ApiResult<records::ObjectText>> close_pos_day(const http::AppState& state, std::string company_id,
                                                              records::PosCloseBody body) {
    QV_CO_TRY(const auto register_, required_register(body.register_));
    const std::string day = business_day(body.business_day, today_local());
    const std::string reference = day_close_reference(register_, day);
    QV_CO_TRY(const auto booked, co_await state.pool->transaction([&](Connection& conn) {
        return close_day_in(conn, company_id, register_, day, reference, body.prices_include_vat);
    }));
    co_await announce_booking(state, company_id, booked);
    co_return co_await sale_status_view(state, company_id, booked.document_id, reference);
}

}  // namespace quorvane::integration
