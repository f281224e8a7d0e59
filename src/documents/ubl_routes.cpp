/*
 * Serves one invoice as a UBL file to download. document_ubl finds the invoice and turns down what
 * cannot become a UBL invoice before the company's data is read; build_ubl_document then loads the
 * company's side and the customer's relation, has ubl_document combine them and writes the result
 * as XML. Each step returns an ApiResult, and the first error is passed straight on instead of a
 * file.
 */
#include "documents/ubl_routes.hpp"

#include "branding/service.hpp"
#include "common/try.hpp"
#include "documents/layout_rules.hpp"
#include "documents/routes.hpp"
#include "documents/service.hpp"
#include "documents/ubl_document_rules.hpp"
#include "http/company.hpp"
#include "http/extract.hpp"
#include "http/file_reply.hpp"
#include "invoicing/service.hpp"
#include "records/error_catalogue.hpp"
#include "records/query_records.hpp"
#include "relations/service.hpp"
#include "storage/operations.hpp"
#include "storage/pool.hpp"
#include "storage/setting_reader.hpp"

namespace quorvane::documents {
namespace {

namespace asio = boost::asio;
using http::ApiResult;

// What the file takes from the company besides the invoice.
struct UblCompany {
    UblParty supplier;
    std::int64_t payment_term_days = 0;
};

// The company's name, its supplier settings, then its payment term, on one connection.
asio::awaitable<ApiResult<UblCompany>> load_company(storage::Pool& pool, const std::string& company) {
    // The lambda captures by reference; that holds because this coroutine stays suspended, with
    // its arguments alive, until the read is done.
    co_return co_await pool.read([&](storage::Connection& conn) -> ApiResult<UblCompany> {
        QV_TRY(auto name, branding::company_display_name(conn, company));
        // A failed read is a storage error: a file without the supplier's VAT id
        // or IBAN must not pass for a complete one.
        namespace keys = records::setting_keys;
        UblSupplierSettings settings;
        QV_TRY(settings.letterhead.vat, storage::read_setting(conn, company, keys::company_vat));
        QV_TRY(settings.letterhead.address, storage::read_setting(conn, company, keys::company_address));
        QV_TRY(settings.letterhead.postcode_city, storage::read_setting(conn, company, keys::company_postcode_city));
        QV_TRY(settings.letterhead.email, storage::read_setting(conn, company, keys::company_email));
        QV_TRY(settings.letterhead.iban, storage::read_setting(conn, company, keys::company_iban));
        QV_TRY(settings.kvk, storage::read_setting(conn, company, keys::company_kvk));
        QV_TRY(const auto term, storage::read_setting(conn, company, keys::payment_term_days));
        // A stored term that does not read as a number of days becomes 30 here, while a failed
        // read has already ended in an error above.
        return UblCompany{ubl_supplier(name, settings), payment_term_days_of(term)};
    });
}

asio::awaitable<ApiResult<std::string>> build_ubl_document(const http::AppState& state, const std::string& company,
                                                           const records::Invoice& invoice) {
    QV_CO_TRY(auto from_company, co_await load_company(*state.pool, company));
    QV_CO_TRY(auto relation,
              co_await storage::read(*state.pool, relations::get_relation, company, invoice.relation_id));
    // Moving the supplier out leaves payment_term_days untouched, so both can be taken from
    // from_company in one call. Without a relation there is no customer, and the writer then fills
    // in a party of its own.
    auto document =
        ubl_document(invoice, std::move(from_company.supplier), ubl_customer(relation), from_company.payment_term_days);
    if (!document) co_return std::unexpected(invoicing::invoice_error(document.error()));
    co_return write_ubl_invoice(*document);
}

asio::awaitable<ApiResult<http::Reply>> document_ubl(const http::AppState& state, http::Request& req,
                                                     records::CompanyQuery query) {
    const std::string company = http::company_or_default(query.company_id);
    QV_CO_TRY(const auto invoice, co_await find_invoice(state, company, std::string(req.param("id"))));
    if (invoice.kind != records::DocKind::invoice)
        co_return std::unexpected(http::validation_error(records::error_keys::invoice_ubl_only_invoice));
    // ubl_document does not check this itself: with text lines alone it could return a document
    // without a single line.
    if (!has_item_lines(invoice))
        co_return std::unexpected(http::validation_error(records::error_keys::invoice_ubl_no_lines));
    QV_CO_TRY(auto xml, co_await build_ubl_document(state, company, invoice));
    // The whole XML exists before the reply is made, so an error on the way is answered as an
    // error and not as a broken download.
    co_return http::file_reply("application/xml", "attachment", "factuur-" + number_or_concept_lower(invoice.number) + ".xml",
                         std::move(xml));
}

}  // namespace

http::Router ubl_routes() {
    using enum http::Caller;
    http::Router router;
    // The :id in the path is the name that document_ubl reads with req.param.
    router.get("/api/v1/invoices/:id/ubl", session, http::with_query<records::CompanyQuery>(document_ubl));
    return router;
}

}  // namespace quorvane::documents
