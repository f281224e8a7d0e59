#include "access/company_routes.hpp"

#include "access/company_store.hpp"
#include "access/service.hpp"
#include "common/ids.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "http/app_state.hpp"
#include "http/extract.hpp"

namespace quorvane::access {

std::string new_company_id() { return "adm-" + new_uuid_hex().substr(0, 8); }

boost::asio::awaitable<http::ApiResult<http::Reply>> list_companies(const http::AppState& state, http::Request&) {
    QV_CO_TRY(const auto companies, co_await access::select_companies(*state.pool));
    nlohmann::json items = nlohmann::json::array();
    for (const auto& company : companies) items.push_back({{"id", company.id}, {"name", company.name}});
    co_return http::json_ok({{"items", std::move(items)}});
}

boost::asio::awaitable<http::ApiResult<http::Reply>> create_company(const http::AppState& state, http::Request& request,
                                                                    records::companies::CreateBody body) {
    QV_CO_CHECK(co_await require_admin(state, request));

    const std::string name(trim_white_space(body.name));
    if (name.empty()) co_return std::unexpected(http::validation_error("error.company.name_required"));
    QV_CO_TRY(const auto id, co_await access::store_new_company(*state.pool, name, new_company_id));
    co_return http::json_ok({{"id", id}, {"name", name}, {"status", "created"}});
}

http::Router company_routes() {
    http::Router router;
    router.get("/api/v1/companies", http::answer(list_companies));
    router.post("/api/v1/companies", http::with_body<records::companies::CreateBody>(create_company));
    return router;
}

}  // namespace quorvane::access
