#include "access/company_routes.hpp"

#include "access/service.hpp"
#include "http/app_state.hpp"
#include "access/auth_routes.hpp"
#include "http/api_error.hpp"
#include "http/extract.hpp"
#include "common/ids.hpp"
#include "access/company_store.hpp"

namespace quorvane::access {

std::string new_company_id() { return "adm-" + new_uuid_hex().substr(0, 8); }

boost::asio::awaitable<http::Reply> list_companies(const http::AppState& state, http::Request&) {
    auto companies = co_await access::select_companies(*state.pool);
    if (!companies) co_return http::error_response(http::storage_error(companies.error()));
    nlohmann::json items = nlohmann::json::array();
    for (const auto& company : *companies) items.push_back({{"id", company.id}, {"name", company.name}});
    co_return http::json_ok({{"items", std::move(items)}});
}

boost::asio::awaitable<http::Reply> create_company(const http::AppState& state, http::Request& request,
                                             records::companies::CreateBody body) {
    auto admin = co_await require_admin(state, request);
    if (!admin) co_return http::error_response(admin.error());

    const std::string name(trim_white_space(body.name));
    if (name.empty()) co_return http::error_response(http::validation_error("error.company.name_required"));
    auto id = co_await access::store_new_company(*state.pool, name, new_company_id);
    if (!id) co_return http::error_response(http::storage_error(id.error()));
    co_return http::json_ok({{"id", *id}, {"name", name}, {"status", "created"}});
}

http::Router company_routes() {
    http::Router router;
    router.get("/api/v1/companies", list_companies);
    router.post("/api/v1/companies", http::with_body<records::companies::CreateBody>(create_company));
    return router;
}

}  // namespace quorvane::access
