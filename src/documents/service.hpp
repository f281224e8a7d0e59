#pragma once
// What other areas ask of documents: the PDF of an invoice-family document with
// the company's chosen renderer, the engine's filled document, and the pieces the
// dunning letter is made with (letterhead, appearance, templates, engine, the
// page builder with its letterhead and footer, drawing off the I/O threads).
//
//   QV_CO_TRY(auto pdf, co_await documents::render_document_pdf(state, company, invoice));
//   QV_CO_TRY(auto look, co_await documents::load_pdf_appearance(*state.pool, company));
//   QV_CO_TRY(auto pdf, co_await documents::render_off_io(state, [&] { return draw_letter(input, look); }));
//
// Rendering is synchronous drawing run on the server's render pool, never on an
// I/O thread; the fonts are loaded once per process. Nothing here writes to the database.
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "documents/document_rules.hpp"
#include "documents/invoice_pdf.hpp"
#include "documents/pdf_builder.hpp"
#include "http/api_error.hpp"
#include "http/app_state.hpp"
#include "records/document_records.hpp"

namespace quorvane::storage {
class Pool;
}

namespace quorvane::documents {

// The company block from the company's name and five settings.
boost::asio::awaitable<http::ApiResult<CompanyLetterhead>> load_company_letterhead(storage::Pool& pool,
                                                                                   std::string company_id);

// Letterhead, IBAN, recipient block, language and totals of one document.
boost::asio::awaitable<http::ApiResult<DocumentContext>> load_document_context(const http::AppState& state,
                                                                               std::string company_id,
                                                                               const records::Invoice& invoice);

// Layout, accent colour, footer and logo of the company's built-in PDFs.
boost::asio::awaitable<http::ApiResult<PdfAppearance>> load_pdf_appearance(storage::Pool& pool, std::string company_id);

// The company's own template of that kind when its bytes are JSON, else the built-in one.
boost::asio::awaitable<nlohmann::json> load_document_template(const http::AppState& state, std::string company_id,
                                                              records::DocKind kind);
boost::asio::awaitable<nlohmann::json> load_dunning_template(const http::AppState& state, std::string company_id);

// One engine call: POST {base without trailing "/"}/{path} with `body` as compact
// sorted JSON. The reply bytes, or Validation "error.nodl.unreachable" /
// "error.nodl.failed" / "error.nodl.failed:<text>".
boost::asio::awaitable<http::ApiResult<std::string>> nodl_render(const http::AppState& state, std::string base_url,
                                                                 std::string path, std::string token,
                                                                 const nlohmann::json& body);

// The engine's PDF of a template and data (path "render", to "pdf-ua") with the
// company's nodl_url and token; a reply that does not start with "%PDF-" is
// "error.nodl.failed".
boost::asio::awaitable<http::ApiResult<std::string>> nodl_render_pdf(const http::AppState& state,
                                                                     std::string company_id, nlohmann::json tmpl,
                                                                     nlohmann::json data);

// The template filled by the engine (path "fill"), in the engine's own format.
boost::asio::awaitable<http::ApiResult<std::string>> nodl_fill(const http::AppState& state, std::string company_id,
                                                               nlohmann::json tmpl, nlohmann::json data);

// The PDF of the document with the company's renderer (`pdf_renderer` exactly
// "nodl": the engine; anything else: built in).
boost::asio::awaitable<http::ApiResult<std::string>> render_document_pdf(const http::AppState& state,
                                                                         std::string company_id,
                                                                         const records::Invoice& invoice);

// The engine's filled document of an invoice-family document (the /nodl download).
boost::asio::awaitable<http::ApiResult<std::string>> document_nodl_file(const http::AppState& state,
                                                                        std::string company_id,
                                                                        const records::Invoice& invoice);

// E-mails the finalized document `document_id` with its PDF to the address
// stored on its relation, in the relation's language, through the company's
// SMTP server; the address as stored. Fails with NotFound, "error.payment.not_finalized",
// "error.delivery.no_email" (before any PDF is made), the PDF's own error (before
// any connection), or "error.delivery.failed". Writes nothing.
boost::asio::awaitable<http::ApiResult<std::string>> send_document_email(const http::AppState& state,
                                                                         std::string company_id,
                                                                         std::string document_id);

// Runs a synchronous drawing (a PdfPageBuilder from start to finish) on the
// server's render pool (state.render_pool, at nice 10) and resumes on the
// caller's executor. A drawing that failed is logged as an ERROR and answered
// as an internal error: a cut PDF never leaves.
boost::asio::awaitable<http::ApiResult<std::string>> render_off_io(
    const http::AppState& state, std::function<std::expected<std::string, std::string>()> draw);

}  // namespace quorvane::documents
