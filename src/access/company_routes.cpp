/*
 * Turns company requests into service calls and their results into JSON text. company_routes binds
 * each path to the caller it admits and to a handler; the handlers take the pool from the AppState
 * and hand it to load_companies or add_company. A service error leaves the handler at QV_CO_TRY,
 * so a reply body is built only from companies that were loaded or stored.
 */
#include "access/company_routes.hpp"

#include "common/try.hpp"
#include "http/app_state.hpp"
#include "http/extract.hpp"
#include "records/record_text_writer.hpp"

namespace quorvane::access {

boost::asio::awaitable<http::ApiResult<http::Reply>> list_companies(const http::AppState& state, http::Request&) {
    QV_CO_TRY(const auto companies, co_await load_companies(*state.pool));
    const auto company_text = [](const auto& company) {
        return records::object_text("id", company.id, "name", company.name);
    };
    co_return http::json_text_ok(
        records::ObjectText().add_text("items", records::array_text(companies, company_text)).finish());
}

boost::asio::awaitable<http::ApiResult<http::Reply>> create_company(const http::AppState& state, http::Request&,
                                                                    records::companies::CreateBody body,
                                                                    CompanySeeding seed_new_company) {
    QV_CO_TRY(const auto company, co_await add_company(*state.pool, std::move(body.name), std::move(seed_new_company)));
    co_return http::json_text_ok(records::object_text("id", company.id, "name", company.name, "status", "created"));
}

http::Router company_routes(CompanySeeding seed_new_company) {
    using enum http::Caller;
    http::Router router;
    router.get("/api/v1/companies", session, http::answer(list_companies));
    router.post("/api/v1/companies", administrator,
                http::with_body<records::companies::CreateBody>(
                    [seed = std::move(seed_new_company)](const http::AppState& state, http::Request& request,
                                                         records::companies::CreateBody body) {
                        // `seed` goes in as a copy: the route keeps its own for the next request,
                        // and create_company owns one that lives through its suspensions.
                        return create_company(state, request, std::move(body), seed);
                    }));
    return router;
}

}  // namespace quorvane::access
