/*
 * Builds the one router that holds the API's routes. The health route is added directly; the other
 * areas each hand over a router that is merged in. Where an area needs something from another one,
 * the function is passed in here as an argument, which makes this the place where areas are tied
 * together. The caller check is wrapped around the result after the last merge.
 */
#include "api/api_router.hpp"

#include "access/apikey_routes.hpp"
#include "access/auth_routes.hpp"
#include "access/company_routes.hpp"
#include "access/user_routes.hpp"
#include "api/caller_check.hpp"
#include "api/health.hpp"
#include "bank/routes.hpp"
#include "branding/routes.hpp"
#include "catalog/routes.hpp"
#include "connectors/routes.hpp"
#include "documents/email_routes.hpp"
#include "documents/routes.hpp"
#include "documents/ubl_routes.hpp"
#include "dunning/routes.hpp"
#include "dunning/service.hpp"
#include "integration/routes.hpp"
#include "invoicing/document_reads.hpp"
#include "invoicing/routes.hpp"
#include "ledger/routes.hpp"
#include "ledger/service.hpp"
#include "recurring/routes.hpp"
#include "recurring/service.hpp"
#include "relations/routes.hpp"
#include "reports/routes.hpp"
#include "webhooks/routes.hpp"

namespace quorvane::api {

http::Router router() {
    http::Router api;
    api.get("/api/v1/health", http::Caller::none, health);
    // The dunning function is handed over uncalled; the company routes decide when to run it.
    api.merge(access::company_routes(dunning::seed_default_levels));
    // Two functions from two areas, in this order: invoicing first, then recurring. They let the
    // relations routes ask about use elsewhere.
    api.merge(relations::routes({invoicing::relation_has_documents, recurring::relation_has_templates}));
    api.merge(catalog::routes());
    // The full view shows the ledger's booking; the ledger depends on invoicing,
    // so its reader is handed in here.
    api.merge(invoicing::routes(ledger::invoice_booking_in));
    api.merge(documents::routes());
    api.merge(documents::ubl_routes());
    api.merge(documents::email_routes());
    api.merge(dunning::routes());
    api.merge(recurring::routes());
    api.merge(bank::routes());
    api.merge(reports::routes());
    api.merge(access::user_routes());
    api.merge(branding::routes());
    api.merge(access::auth_routes());
    api.merge(access::apikey_routes());
    api.merge(integration::routes());
    api.merge(webhooks::routes());
    api.merge(ledger::routes());
    api.merge(connectors::routes());
    // Outermost: every matched route and every 405 answer is held to who may call it.
    api.wrap(check_caller);
    return api;
}

}  // namespace quorvane::api
