// send_document_email: the document, its customer's address, the PDF, then the
// PDF mailed through the company's dispatcher.
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "delivery/service.hpp"
#include "documents/email_rules.hpp"
#include "documents/service.hpp"
#include "invoicing/service.hpp"
#include "records/error_catalogue.hpp"
#include "relations/service.hpp"
#include "storage/operations.hpp"

namespace quorvane::documents {

namespace asio = boost::asio;

namespace {

// The part of the customer's relation that the mail needs; the language selects the covering text.
struct Recipient {
    std::string name;
    std::string email;  // as stored
    records::DocLang lang = records::DocLang::nl;
};

// Reads the relation the invoice points to and reduces it to a Recipient.
asio::awaitable<http::ApiResult<Recipient>> document_recipient(const http::AppState& state,
                                                               const std::string& company_id,
                                                               const records::Invoice& invoice) {
    QV_CO_TRY(auto relation,
              co_await storage::read(*state.pool, relations::get_relation, company_id, invoice.relation_id));
    // The tests run from left to right, so the relation and its address are looked into only once
    // they are known to exist. A missing relation, a missing address and a blank one all give the
    // same validation error.
    if (!relation || !relation->email || is_blank(*relation->email))
        co_return std::unexpected(http::validation_error(records::error_keys::delivery_no_email));
    co_return Recipient{std::move(relation->name), std::move(*relation->email), relation->lang};
}

}  // namespace

// The address is settled before the PDF is rendered, so a document that cannot be mailed fails
// without the rendering work. Both ids are taken by value: the coroutine then owns them across its
// suspensions, whatever the caller does with its own strings.
asio::awaitable<http::ApiResult<std::string>> send_document_email(const http::AppState& state, std::string company_id,
                                                                  std::string document_id) {
    QV_CO_TRY(const auto invoice,
              co_await storage::read(*state.pool, invoicing::load_finalized_invoice, company_id, document_id));
    QV_CO_TRY(auto recipient, co_await document_recipient(state, company_id, invoice));
    QV_CO_TRY(auto pdf, co_await render_document_pdf(state, company_id, invoice));

    // The number is an optional that is dereferenced here, which relies on load_finalized_invoice
    // yielding numbered documents only.
    auto text = document_email_text(invoice.kind, recipient.lang, *invoice.number, recipient.name);
    // Name and address are copied into the mail, not moved, because the address is still needed as
    // the result after sending.
    delivery::PdfMail mail{
        .recipient = {.name = recipient.name, .email = recipient.email},
        .subject = std::move(text.subject),
        .body = std::move(text.body),
        .file_name = std::move(text.file_name),
        .pdf = std::move(pdf),
        .reference = invoice.number,
    };
    QV_CO_CHECK(co_await delivery::send_pdf_mail(state, company_id, std::move(mail)));
    co_return std::move(recipient.email);
}

}  // namespace quorvane::documents
