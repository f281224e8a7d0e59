/*
 * Serves an invoice as a PDF or as a filled nodl file over two GET routes. Both handlers settle
 * the company, look the invoice up with find_invoice, have the file made from it and name the
 * reply after the invoice number.
 */
#include "documents/routes.hpp"

#include "common/try.hpp"
#include "documents/layout_rules.hpp"
#include "documents/pdf_builder.hpp"
#include "documents/service.hpp"
#include "http/company.hpp"
#include "http/extract.hpp"
#include "http/file_reply.hpp"
#include "invoicing/document_reads.hpp"
#include "records/query_records.hpp"
#include "storage/operations.hpp"

namespace quorvane::documents {

namespace asio = boost::asio;

// The parameters are references held across a suspension, so the caller's state, company and id
// must live until the awaited call is done. A failed read and a read that finds nothing are
// separate cases: only the second becomes NotFound.
asio::awaitable<http::ApiResult<records::Invoice>> find_invoice(const http::AppState& state, const std::string& company,
                                                                const std::string& id) {
    QV_CO_TRY(auto found, co_await storage::read(*state.pool, invoicing::get_invoice, company, id));
    if (!found) co_return std::unexpected(http::not_found("Invoice", id));
    co_return std::move(*found);
}

// 200 with exactly a content-type and a content-disposition; 500 plain text when
// the file name cannot be a header value.
namespace {

using Answer = asio::awaitable<http::ApiResult<http::Reply>>;

Answer document_pdf(const http::AppState& state, http::Request& req, records::CompanyQuery query) {
    const std::string company = http::company_or_default(query.company_id);
    QV_CO_TRY(const auto invoice, co_await find_invoice(state, company, std::string(req.param("id"))));
    QV_CO_TRY(auto pdf, co_await render_document_pdf(state, company, invoice));
    // With inline a browser may show the PDF in place; the attachment of the nodl route asks it to
    // save the file.
    co_return http::file_reply("application/pdf", "inline", "factuur-" + number_or_concept_lower(invoice.number) + ".pdf",
                         std::move(pdf));
}

Answer document_nodl(const http::AppState& state, http::Request& req, records::CompanyQuery query) {
    const std::string company = http::company_or_default(query.company_id);
    QV_CO_TRY(const auto invoice, co_await find_invoice(state, company, std::string(req.param("id"))));
    QV_CO_TRY(auto filled, co_await document_nodl_file(state, company, invoice));
    co_return http::file_reply("application/nodl", "attachment",
                         "factuur-" + number_or_concept_lower(invoice.number) + ".nodl", std::move(filled));
}

}  // namespace

http::Router routes() {
    preload_pdf_fonts();
    using enum http::Caller;
    http::Router router;
    // The handlers read the :id segment with req.param("id"), so the two names must stay the same.
    router.get("/api/v1/invoices/:id/pdf", session, http::with_query<records::CompanyQuery>(document_pdf));
    router.get("/api/v1/invoices/:id/nodl", session, http::with_query<records::CompanyQuery>(document_nodl));
    return router;
}

}  // namespace quorvane::documents
