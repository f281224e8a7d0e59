#include "documents/email_routes.hpp"

#include "common/try.hpp"
#include "documents/service.hpp"
#include "http/company.hpp"
#include "http/extract.hpp"
#include "records/error_catalogue.hpp"
#include "records/payment_records.hpp"
#include "records/query_records.hpp"
#include "records/record_text_writer.hpp"

namespace quorvane::documents {
namespace {

namespace asio = boost::asio;
using http::ApiError;

// The key a bulk result names for a failure: not found, the key of a validation
// or access failure, "error.internal" for every other kind.
std::string bulk_error_key(const ApiError& error) {
    switch (error.kind) {
        case ApiError::Kind::not_found:
            return records::error_keys::not_found;
        case ApiError::Kind::validation:
        case ApiError::Kind::access_denied:
            return error.text;
        default:
            return records::error_keys::internal;
    }
}

// The recipient is always the address stored on the document's relation: the
// query's `company_id` is all that is read.
asio::awaitable<http::ApiResult<http::Reply>> email_document(const http::AppState& state, http::Request& req,
                                                             records::CompanyQuery query) {
    QV_CO_TRY(const auto to, co_await send_document_email(state, http::company_or_default(query.company_id),
                                                          std::string(req.param("id"))));
    co_return http::json_text_ok(records::object_text("status", "sent", "to", to));
}

// Each entry is mailed after the one before it; a failure is that entry's result
// and the list goes on.
asio::awaitable<http::Reply> bulk_email_documents(const http::AppState& state, http::Request&,
                                                  records::BulkEmailBody body) {
    const std::string company = http::company_or_default(body.company_id);
    std::vector<std::string> results;
    std::size_t sent = 0;
    for (const auto& id : body.ids) {
        const auto to = co_await send_document_email(state, company, id);
        if (to) {
            ++sent;
            results.push_back(records::object_text("id", id, "status", "sent", "to", *to));
        } else {
            results.push_back(
                records::object_text("id", id, "status", "error", "error_key", bulk_error_key(to.error())));
        }
    }
    const auto as_written = [](const std::string& result) { return result; };
    co_return http::json_text_ok(records::ObjectText()
                                     .add_text("results", records::array_text(results, as_written))
                                     .add("sent", sent)
                                     .add("total", body.ids.size())
                                     .finish());
}

}  // namespace

http::Router email_routes() {
    using enum http::Caller;
    http::Router router;
    router.post("/api/v1/invoices/:id/email", session, http::with_query<records::CompanyQuery>(email_document));
    router.post("/api/v1/bulk/email", session, http::with_body<records::BulkEmailBody>(bulk_email_documents));
    return router;
}

}  // namespace quorvane::documents
