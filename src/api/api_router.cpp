#include "api/api_router.hpp"

#include "api/apikeys.hpp"
#include "api/auth.hpp"
#include "api/branding.hpp"
#include "api/catalog.hpp"
#include "api/companies.hpp"
#include "api/extract.hpp"
#include "api/health.hpp"
#include "api/integration.hpp"
#include "api/invoices.hpp"
#include "api/relations.hpp"
#include "api/session_check.hpp"
#include "api/users.hpp"

namespace quorvane::api {
namespace {

// Row 12 of the route table: the second method of /api/v1/companies, registered
// after the business areas.
Router company_creation() {
    Router router;
    router.post("/api/v1/companies", with_body<records::companies::CreateBody>(create_company));
    return router;
}

}  // namespace

Router router() {
    Router api;
    api.get("/api/v1/health", health);
    api.get("/api/v1/companies", list_companies);
    api.merge(relations::routes());
    api.merge(catalog::routes());
    api.merge(invoices::routes());
    api.merge(company_creation());
    api.merge(users::routes());
    api.merge(branding::routes());
    api.merge(auth::routes());
    api.merge(apikeys::routes());
    api.merge(integration::routes());
    // Outermost: every matched route and every 405 answer passes the session check.
    api.wrap(require_session);
    return api;
}

}  // namespace quorvane::api
