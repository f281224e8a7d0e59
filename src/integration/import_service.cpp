// The import operations of service.hpp, through which the connectors book what
// they pull from outside systems.
#include <utility>

#include "common/dates.hpp"
#include "common/decimal.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "integration/mapped_entity.hpp"
#include "integration/push_rules.hpp"
#include "integration/sale_booking.hpp"
#include "integration/service.hpp"
#include "invoicing/document_reads.hpp"
#include "storage/pool.hpp"

namespace quorvane::integration {
namespace {

namespace asio = boost::asio;

using http::ApiResult;
using records::Invoice;
using storage::Connection;

// The relation a customer of an outside shop becomes: a consumer, named
// "Webshopklant" when the shop gives no name.
records::Relation customer_relation(const std::string& company_id, const ExternalCustomer& customer) {
    records::CustomerRef shop_customer;
    shop_customer.name = std::string(trim_white_space(customer.name));
    if (shop_customer.name->empty()) shop_customer.name = "Webshopklant";
    shop_customer.email = customer.email;
    shop_customer.street = customer.street;
    shop_customer.postal_code = customer.postal_code;
    shop_customer.city = customer.city;
    return relation_from_customer(company_id, shop_customer, "consument");
}

// The draft document of an imported sale.
Invoice imported_document(const std::string& company_id, const ExternalSale& sale) {
    Invoice document;
    document.company_id = company_id;
    document.kind = sale.kind;
    document.relation_id = sale.relation_id;
    document.issue_date = sale.issue_date;
    document.due_date = sale.issue_date;
    document.currency = sale.currency;
    document.reference = sale.reference;
    document.prices_include_vat = sale.prices_include_vat;
    document.lines = sale.lines;
    return document;
}

// A payment as the provider reports it, refused before anything is written as
// every payment is; an amount that does not read is refused as one of zero.
ApiResult<invoicing::PaymentToRecord> reported_payment(const std::string& amount, const std::string& paid_on,
                                                       std::string method, std::optional<std::string> reference) {
    const Decimal value = Decimal::parse(amount).value_or(Decimal::zero());
    return invoicing::made_payment(
        invoicing::PaymentToRecord::of_amount(value, paid_on, std::move(method), std::move(reference)));
}

// Records `payment` on the company's invoice `invoice_id` inside the caller's transaction.
ApiResult<invoicing::SettledPayment> settle_reported(Connection& conn, const std::string& company_id,
                                                     const std::string& invoice_id,
                                                     const invoicing::PaymentToRecord& payment) {
    QV_TRY(const auto invoice, invoicing::load_finalized_invoice(conn, company_id, invoice_id));
    return invoicing::settle_payment(conn, company_id, invoice, payment);
}

}  // namespace

// The pool jobs capture by reference: the parameters live in the coroutine frame
// until the job has answered (see storage/pool.hpp).

asio::awaitable<ApiResult<std::string>> ensure_external_relation(const http::AppState& state, std::string company_id,
                                                                 ExternalCustomer customer) {
    const auto relation = customer_relation(company_id, customer);
    co_return co_await state.pool->transaction(
        [&](Connection& conn) { return mapped_relation_in(conn, company_id, customer.external_ref, relation); });
}

asio::awaitable<ApiResult<std::string>> import_external_sale(const http::AppState& state, std::string company_id,
                                                             ExternalSale sale) {
    const std::string external_ref = sale.external_ref;
    const SaleSteps steps{.finalize = sale.finalize || sale.paid, .pay = sale.paid};
    const DraftMaker make_draft = [&](Connection&) -> ApiResult<Invoice> {
        return imported_document(company_id, sale);
    };
    QV_CO_TRY(auto booked, co_await state.pool->transaction([&](Connection& conn) {
        return book_sale_in(conn, company_id, external_ref, make_draft, steps);
    }));
    co_await announce_booking(state, company_id, booked);
    co_return std::move(booked.document_id);
}

asio::awaitable<ApiResult<bool>> record_external_payment_once(const http::AppState& state, std::string company_id,
                                                              std::string entity_type, std::string external_id,
                                                              std::string invoice_id, std::string amount,
                                                              std::string paid_on, std::string method,
                                                              std::optional<std::string> reference) {
    QV_CO_TRY(const auto payment, reported_payment(amount, paid_on, std::move(method), std::move(reference)));
    QV_CO_TRY(const auto settled,
              co_await state.pool->transaction([&](Connection& conn) -> ApiResult<std::optional<bool>> {
                  bool became_paid = false;
                  const EntityMaker book = [&](Connection& c) -> ApiResult<std::string> {
                      QV_TRY(const auto done, settle_reported(c, company_id, invoice_id, payment));
                      became_paid = done.became_paid;
                      return invoice_id;
                  };
                  QV_TRY(const auto mapped, mapped_entity_in(conn, company_id, entity_type, external_id, book));
                  if (!mapped.created) return std::nullopt;
                  return became_paid;
              }));
    if (!settled) co_return false;
    if (*settled) co_await invoicing::announce_paid(state, company_id, invoice_id);
    co_return true;
}

}  // namespace quorvane::integration
