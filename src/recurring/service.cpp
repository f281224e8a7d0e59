#include "recurring/service.hpp"

#include <optional>
#include <utility>

#include "common/dates.hpp"
#include "common/try.hpp"
#include "invoicing/service.hpp"
#include "records/error_catalogue.hpp"
#include "recurring/next_run_rules.hpp"
#include "recurring/store.hpp"
#include "recurring/template_rules.hpp"
#include "relations/service.hpp"
#include "storage/operations.hpp"

namespace quorvane::recurring {
namespace {

namespace asio = boost::asio;

using http::ApiResult;
using records::RecurringRunItem;
using records::RecurringTemplate;
using storage::Connection;

constexpr std::string_view entity = "Recurring";

// A template names a customer of its own company, as every document does.
ApiResult<void> require_relation(Connection& conn, const RecurringTemplate& tpl) {
    QV_TRY(const bool known, relations::relation_exists(conn, tpl.company_id, tpl.relation_id));
    if (!known) return std::unexpected(http::validation_error(records::error_keys::invoice_unknown_relation));
    return {};
}

// The next counter id, drawn only for a template whose customer exists.
ApiResult<std::string> new_id_for(Connection& conn, const RecurringTemplate& tpl) {
    QV_CHECK(require_relation(conn, tpl));
    return next_template_id(conn, tpl.company_id);
}

// Draws counter ids until one is free: a client may have given one of its own
// templates the id the counter hands out next, and that template must stay.
asio::awaitable<ApiResult<std::string>> insert_with_new_id(storage::Pool& pool, RecurringTemplate tpl) {
    for (;;) {
        QV_CO_TRY(tpl.id, co_await pool.transaction([&](Connection& conn) { return new_id_for(conn, tpl); }));
        QV_CO_TRY(const bool inserted,
                  co_await pool.transaction([&](Connection& conn) { return insert_new_template(conn, tpl); }));
        if (inserted) co_return tpl.id;
    }
}

// Claims the period and writes its draft in one transaction: none when another
// run claimed the period first; a failed draft gives the period back.
ApiResult<std::optional<std::string>> claim_and_create(Connection& conn, const RecurringTemplate& moved,
                                                       std::string_view stored_next_run,
                                                       const records::Invoice& invoice) {
    QV_TRY(const bool claimed, claim_period(conn, moved, stored_next_run));
    if (!claimed) return std::optional<std::string>();
    QV_TRY(auto id, invoicing::create_invoice(conn, invoice));
    return std::optional<std::string>(std::move(id));
}

// One due template: its item, none when another run had its period, or why it
// made no invoice. With auto_send the invoice is finalized after the draft is
// committed; a failed finalize leaves the draft, and the period stays claimed.
asio::awaitable<ApiResult<std::optional<RecurringRunItem>>> generate_recurring_invoice(const http::AppState& state,
                                                                                       const DueTemplate& due) {
    const RecurringTemplate& tpl = due.tpl;
    const Date today = today_local();
    const auto due_date = due_date_after(today, tpl.payment_term_days);
    if (!due_date) co_return std::unexpected(http::internal_error("due date past the last date"));
    RecurringTemplate moved = tpl;
    if (!advance_next_run(moved)) co_return std::unexpected(http::internal_error("next run past the last date"));
    moved.active = stays_active(moved);
    const records::Invoice invoice = invoice_from_template(tpl, today, *due_date);

    QV_CO_TRY(const auto created, co_await state.pool->transaction([&](Connection& conn) {
        return claim_and_create(conn, moved, due.stored_next_run, invoice);
    }));
    if (!created) co_return std::optional<RecurringRunItem>();
    RecurringRunItem item{tpl.id, tpl.title, *created, std::nullopt, tpl.auto_send};
    if (tpl.auto_send) {
        QV_CO_TRY(const auto finalized,
                  co_await storage::transaction(*state.pool, invoicing::finalize_invoice, tpl.company_id, *created));
        invoicing::announce_finalized(state, tpl.company_id, finalized);
        item.number = finalized.number;
    }
    co_return std::optional<RecurringRunItem>(std::move(item));
}

}  // namespace

asio::awaitable<ApiResult<std::vector<RecurringTemplate>>> list_templates(storage::Pool& pool,
                                                                          std::string company_id) {
    QV_CO_TRY(auto found, co_await pool.read([&](Connection& conn) { return select_templates(conn, company_id); }));
    co_return std::move(found);
}

asio::awaitable<ApiResult<RecurringTemplate>> get_template(storage::Pool& pool, std::string company_id,
                                                           std::string id) {
    QV_CO_TRY(auto found, co_await pool.read([&](Connection& conn) { return select_template(conn, company_id, id); }));
    if (!found) co_return std::unexpected(http::not_found(std::string(entity), id));
    co_return std::move(*found);
}

asio::awaitable<ApiResult<std::string>> save_template(storage::Pool& pool, RecurringTemplate tpl) {
    if (auto fault = template_fault(tpl)) co_return std::unexpected(http::validation_error(std::string(*fault)));
    if (is_new_template(tpl)) {
        tpl.next_run = tpl.start_date;
        co_return co_await insert_with_new_id(pool, std::move(tpl));
    }
    QV_CO_CHECK(co_await pool.transaction([&](Connection& conn) -> ApiResult<void> {
        QV_CHECK(require_relation(conn, tpl));
        QV_CHECK(upsert_template(conn, tpl));
        return {};
    }));
    co_return tpl.id;
}

asio::awaitable<ApiResult<void>> delete_template(storage::Pool& pool, std::string company_id, std::string id) {
    QV_CO_CHECK(
        co_await pool.transaction([&](Connection& conn) { return delete_template_row(conn, company_id, id); }));
    co_return ApiResult<void>();
}

asio::awaitable<ApiResult<RunOutcome>> run_recurring_for_company(const http::AppState& state,
                                                                 std::string company_id) {
    // Runs of one company take turns, so each one sees what the one before made.
    const auto turn = co_await state.run_turns->take("recurring:" + company_id);
    const Date today = today_local();
    QV_CO_TRY(const auto due, co_await state.pool->read([&](Connection& conn) {
        return select_due_templates(conn, company_id, today);
    }));
    RunOutcome outcome;
    for (const auto& template_due : due) {
        auto generated = co_await generate_recurring_invoice(state, template_due);
        if (!generated)
            outcome.failed.push_back(TemplateFailure{template_due.tpl.id, std::move(generated.error())});
        else if (*generated)
            outcome.items.push_back(std::move(**generated));
    }
    co_return std::move(outcome);
}

records::RecurringRunReply run_reply(const RunOutcome& outcome) {
    records::RecurringRunReply reply;
    reply.generated = outcome.items.size();
    reply.items = outcome.items;
    if (!outcome.failed.empty()) {
        reply.failed.emplace();
        for (const auto& failure : outcome.failed)
            reply.failed->push_back(records::RecurringRunFailure{failure.template_id, http::error_key(failure.error)});
    }
    return reply;
}

}  // namespace quorvane::recurring
