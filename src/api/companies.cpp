/*
 * Lists and creates companies: each handler calls storage, then turns either the result or the
 * storage error into a JSON reply. Creation first asks for an administrator, then checks the name,
 * then writes.
 */
#include "api/companies.hpp"

#include "api/admin_guard.hpp"
#include "api/app_state.hpp"
#include "api/auth.hpp"
#include "api/errors.hpp"
#include "common/ids.hpp"
#include "storage/companies.hpp"

namespace quorvane::api {

// Eight hex digits give 2^32 possible ids. One is drawn per call, without a look at the ids
// already taken.
std::string new_company_id() { return "adm-" + new_uuid_hex().substr(0, 8); }

boost::asio::awaitable<Reply> list_companies(const AppState& state, Request&) {
    auto companies = co_await storage::list_companies(*state.pool);
    if (!companies) co_return error_response(storage_error(companies.error()));
    nlohmann::json items = nlohmann::json::array();
    for (const auto& company : *companies) items.push_back({{"id", company.id}, {"name", company.name}});
    co_return json_ok({{"items", std::move(items)}});
}

boost::asio::awaitable<Reply> create_company(const AppState& state, Request& request,
                                             records::companies::CreateBody body) {
    auto admin = co_await require_admin(state, request);
    if (!admin) co_return error_response(admin.error());

    // Trimmed before the empty check, so a name of spaces is refused and "  Noord " is stored and
    // returned as "Noord".
    const std::string name(trim_white_space(body.name));
    if (name.empty()) co_return error_response(validation_error("error.company.name_required"));
    // new_company_id is passed as a function, not called here, so storage draws the id itself.
    auto id = co_await storage::create_company(*state.pool, name, new_company_id);
    if (!id) co_return error_response(storage_error(id.error()));
    co_return json_ok({{"id", *id}, {"name", name}, {"status", "created"}});
}

}  // namespace quorvane::api
