#pragma once
// Recurring templates and their run, as the routes and the scheduler use them.
//
//   QV_CO_TRY(auto id, co_await recurring::save_template(pool, std::move(tpl)));
//   QV_CO_TRY(auto run, co_await recurring::run_recurring_for_company(state, company));
//
// A run turns each due template into one invoice and moves it on by one period.
// The period is claimed in the transaction that writes the invoice, so runs that
// overlap (two requests, a request and the scheduler) make one invoice per
// period; besides, the runs of one company take turns. A template that fails is
// reported and the run goes on with the others.
#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "http/api_error.hpp"
#include "http/app_state.hpp"
#include "recurring/recurring_records.hpp"
#include "storage/pool.hpp"

namespace quorvane::recurring {

// The company's templates, active or not, by title.
boost::asio::awaitable<http::ApiResult<std::vector<records::RecurringTemplate>>> list_templates(
    storage::Pool& pool, std::string company_id);

// NotFound ("Recurring") when the company has no template with this id.
boost::asio::awaitable<http::ApiResult<records::RecurringTemplate>> get_template(storage::Pool& pool,
                                                                                 std::string company_id,
                                                                                 std::string id);

// Checks the template (template_rules.hpp) and stores it under its company:
// with its own id as sent, replacing a template of that id; without one as a new
// template with the next free counter id and its first run on its start date.
// The stored id.
boost::asio::awaitable<http::ApiResult<std::string>> save_template(storage::Pool& pool,
                                                                   records::RecurringTemplate tpl);

// Deletes the template; an id without a template counts as deleted.
boost::asio::awaitable<http::ApiResult<void>> delete_template(storage::Pool& pool, std::string company_id,
                                                              std::string id);

// Whether a template of the company, active or not, names the relation; on the
// caller's connection, so that a relation's delete asks it in its own transaction.
storage::Result<bool> relation_has_templates(storage::Connection& conn, std::string_view company_id,
                                             std::string_view relation_id);

// A due template that made no invoice, and why.
struct TemplateFailure {
    std::string template_id;
    http::ApiError error;
};

struct RunOutcome {
    // In the order the templates were processed (earliest next run first).
    std::vector<records::RecurringRunItem> items;
    std::vector<TemplateFailure> failed;
};

// Runs the company's templates that are due on today's local date. Fails only
// when the due templates cannot be read; everything after that is per template.
boost::asio::awaitable<http::ApiResult<RunOutcome>> run_recurring_for_company(const http::AppState& state,
                                                                              std::string company_id);

// The outcome as the run route answers it: `failed` only when a template failed.
records::RecurringRunReply run_reply(const RunOutcome& outcome);

}  // namespace quorvane::recurring
