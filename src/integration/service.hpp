#pragma once
// What other areas ask of the integration API: the import operations through
// which the connectors book what they pull from web shops, tills and payment
// providers. The mapping of outside ids to internal records that keeps them
// idempotent is the references area's (references/service.hpp).
//
//   QV_CO_TRY(auto relation, co_await ensure_external_relation(state, company, std::move(customer)));
//   sale.relation_id = relation;
//   QV_CO_TRY(auto invoice, co_await import_external_sale(state, company, std::move(sale)));
//
// An import of an outside reference that is mapped already answers the mapped id
// and writes nothing: importing the same order twice gives one document.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/dates.hpp"
#include "http/api_error.hpp"
#include "http/app_state.hpp"
#include "invoicing/service.hpp"
#include "records/document_records.hpp"
#include "records/enumerations.hpp"

namespace quorvane::integration {

// A customer of an outside system.
struct ExternalCustomer {
    std::string external_ref;  // used as given, not trimmed
    std::string name;          // may be empty: the relation is then named "Webshopklant"
    std::optional<std::string> email, street, postal_code, city;
};

// One order or sale of an outside system, its lines already built and numbered.
struct ExternalSale {
    std::string external_ref;  // used as given, not trimmed
    std::string relation_id;
    Date issue_date;  // also the due date
    std::vector<records::InvoiceLine> lines;
    std::optional<std::string> reference;
    std::string currency = "EUR";  // the shop's currency, kept on the document
    bool prices_include_vat = false;
    bool finalize = true;
    bool paid = false;  // finalizes too; only an invoice is paid
    records::DocKind kind = records::DocKind::invoice;
};

// The relation the customer's reference maps to; the first call creates it (a
// consumer in NL) together with its mapping. A customer met before keeps the
// relation as it is, whatever the outside system holds now.
boost::asio::awaitable<http::ApiResult<std::string>> ensure_external_relation(const http::AppState& state,
                                                                              std::string company_id,
                                                                              ExternalCustomer customer);

// The id of the document the sale maps to. The first import creates it, maps it,
// finalizes it (when `finalize` or `paid`) and pays what is open (when `paid` and
// an invoice) in one transaction; the events follow the commit. A repeat answers
// the mapped id and writes nothing.
boost::asio::awaitable<http::ApiResult<std::string>> import_external_sale(const http::AppState& state,
                                                                          std::string company_id, ExternalSale sale);

// Records a payment a provider reports for the company's invoice, once per
// outside payment, and brings the invoice's paid status up to date
// (`invoice.paid` when it has just become paid): the mapping of `external_id`
// under `entity_type` (references::entity_types::mollie_payment, ...) to the
// invoice and the payment are written in one transaction. True when the payment
// was booked now, false when the outside id was booked before (nothing is
// written then). NotFound for an invoice the company does not have; a payment
// refused (an amount that does not read or is not above zero, a date that does
// not read, a document without number) writes nothing.
boost::asio::awaitable<http::ApiResult<bool>> record_external_payment_once(
    const http::AppState& state, std::string company_id, std::string entity_type, std::string external_id,
    std::string invoice_id, std::string amount, std::string paid_on, std::string method,
    std::optional<std::string> reference);

}  // namespace quorvane::integration
