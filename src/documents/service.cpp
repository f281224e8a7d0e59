/*
 * Turns a stored invoice-family record into PDF bytes or into the template engine's filled
 * document. The document context (letterhead, IBAN, relation, totals) is read first; the company's
 * renderer setting then picks the route. One route builds the drawing input and draws on the
 * render pool, the other loads a template, posts it with the document's data over HTTP and returns
 * the reply. Expected failures travel back as ApiResult values, and the first one ends the chain.
 * Callers must keep the state and the invoice alive until the awaited call finishes, because the
 * coroutines hold them by reference.
 */
#include "documents/service.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <boost/asio/thread_pool.hpp>
#include <utility>

#include "branding/service.hpp"
#include "common/ascii_case.hpp"
#include "common/blocking.hpp"
#include "common/log.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "common/white_space.hpp"
#include "documents/template_rules.hpp"
#include "invoicing/service.hpp"
#include "outgoing/call.hpp"
#include "outgoing/credential.hpp"
#include "outgoing/http_client.hpp"
#include "records/error_catalogue.hpp"
#include "relations/service.hpp"
#include "storage/operations.hpp"
#include "storage/pool.hpp"
#include "storage/setting_reader.hpp"

namespace quorvane::documents {

namespace asio = boost::asio;
using http::ApiResult;
using records::Invoice;

namespace {

constexpr std::string_view nodl_target = "quorvane_api::nodl";
constexpr std::string_view pdf_target = "quorvane_documents";
namespace keys = records::setting_keys;

// The IBAN stands beside the letterhead because document_context takes it as an argument of its
// own.
struct CompanyBlock {
    CompanyLetterhead letterhead;
    std::string iban;
};

// Reads the name and the five settings over the caller's one connection. The first read that fails
// ends the function, so a partly filled block is never returned.
storage::Result<CompanyBlock> read_company_block(storage::Connection& conn, std::string_view company) {
    QV_TRY(auto name, branding::company_display_name(conn, company));
    LetterheadSettings settings;
    QV_TRY(settings.iban, storage::read_setting(conn, company, keys::company_iban));
    QV_TRY(settings.address, storage::read_setting(conn, company, keys::company_address));
    QV_TRY(settings.postcode_city, storage::read_setting(conn, company, keys::company_postcode_city));
    QV_TRY(settings.vat, storage::read_setting(conn, company, keys::company_vat));
    QV_TRY(settings.email, storage::read_setting(conn, company, keys::company_email));
    CompanyBlock block{company_letterhead(name, settings), settings.iban};
    return block;
}

}  // namespace

// The lambda may capture company_id by reference: the parameter was taken by value and lives in
// the coroutine frame until the read is done.
asio::awaitable<ApiResult<CompanyLetterhead>> load_company_letterhead(storage::Pool& pool, std::string company_id) {
    co_return co_await pool.read([&](storage::Connection& conn) -> ApiResult<CompanyLetterhead> {
        QV_TRY(auto block, read_company_block(conn, company_id));
        // A member of a local is not moved implicitly on return; without std::move the letterhead
        // would be copied.
        return std::move(block.letterhead);
    });
}

// Makes two reads in turn, company first and relation second, so an error in the company block is
// reported before the relation is looked up.
asio::awaitable<ApiResult<DocumentContext>> load_document_context(const http::AppState& state, std::string company_id,
                                                                  const Invoice& invoice) {
    QV_CO_TRY(auto block, co_await state.pool->read([&](storage::Connection& conn) -> ApiResult<CompanyBlock> {
        return read_company_block(conn, company_id);
    }));
    QV_CO_TRY(auto relation,
              co_await storage::read(*state.pool, relations::get_relation, company_id, invoice.relation_id));
    // Moving the letterhead out leaves block.iban intact, so both can be passed in one call. An
    // error from document_context is a rule error and becomes an API error through invoice_error.
    auto context = document_context(std::move(block.letterhead), block.iban, relation, invoice);
    if (!context) co_return std::unexpected(invoicing::invoice_error(context.error()));
    co_return std::move(*context);
}

// Layout, accent and footer are read without QV_TRY, so inside the lambda only the logo query can
// end the call with an error.
asio::awaitable<ApiResult<PdfAppearance>> load_pdf_appearance(storage::Pool& pool, std::string company_id) {
    co_return co_await pool.read([&](storage::Connection& conn) -> ApiResult<PdfAppearance> {
        PdfAppearance look;
        look.layout = parse_pdf_layout(storage::read_setting(conn, company_id, keys::pdf_layout));
        look.accent = parse_accent_color(storage::read_setting(conn, company_id, keys::pdf_accent_color));
        auto footer = storage::read_setting(conn, company_id, keys::pdf_footer);
        // A footer of nothing but white space counts as not set and leaves the default of
        // PdfAppearance in place.
        if (!is_blank(footer)) look.footer = std::move(footer);
        // A company without a logo is no error: the query succeeds with an empty result and
        // look.logo keeps its default.
        QV_TRY(auto logo, branding::company_logo(conn, company_id));
        if (logo) look.logo = PdfLogo{std::move(logo->mime), std::move(logo->data)};
        return look;
    });
}

namespace {

// Finds a company's own template or falls back to the built-in one, which is built only when
// needed. It has no error result: a failed read, a missing asset and bytes that are not JSON all
// end at builtin().
asio::awaitable<nlohmann::json> load_template(const http::AppState& state, std::string company_id,
                                              std::string_view asset, std::function<nlohmann::json()> builtin) {
    auto stored = co_await state.pool->read(
        [&](storage::Connection& conn) { return branding::company_asset(conn, company_id, asset); });
    // Two tests for two cases: stored says that the read succeeded, *stored that the company has
    // such an asset.
    if (stored && *stored) {
        if (auto parsed = parse_company_template((*stored)->data)) co_return std::move(*parsed);
    }
    co_return builtin();
}

}  // namespace

// An order is looked up under its own asset name, "order_template", and gets the built-in quote
// template when nothing usable is stored there.
asio::awaitable<nlohmann::json> load_document_template(const http::AppState& state, std::string company_id,
                                                       records::DocKind kind) {
    co_return co_await load_template(state, std::move(company_id), template_asset_name(kind),
                                     [kind] { return builtin_document_template(kind); });
}

asio::awaitable<nlohmann::json> load_dunning_template(const http::AppState& state, std::string company_id) {
    co_return co_await load_template(state, std::move(company_id), dunning_template_asset,
                                     [] { return builtin_dunning_template(); });
}

namespace {

// The status codes HTTP itself defines (RFC 9110, "(Unused)" ones left out),
// with the phrases the engine's log lines have always shown.
constexpr std::pair<int, std::string_view> standard_phrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {426, "Upgrade Required"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
};

// Serves the log line of nodl_render. A code outside the table, such as 299 or 306, gives the
// placeholder text and no error.
std::string reason_phrase(int code) {
    for (const auto& [known, phrase] : standard_phrases)
        if (known == code) return std::string(phrase);
    return "<unknown status code>";
}

// Compares in lower case, so "Connection Timed Out" matches as well. nodl_render depends on this
// wording to tell a timeout from other failures.
bool is_timeout(std::string_view message) { return ascii_lower(message).find("timed out") != std::string::npos; }

}  // namespace

asio::awaitable<ApiResult<std::string>> nodl_render(const http::AppState& state, std::string base_url, std::string path,
                                                    std::string token, const nlohmann::json& body) {
    while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
    // With the trailing slashes gone, "base//" and "render" give "base/render". The URL is kept
    // apart from the request because the request is moved away before the later log line needs it.
    const std::string url = base_url + "/" + path;

    outgoing::HttpClientRequest request;
    request.method = "POST";
    request.url = url;
    request.body = body.dump();
    request.headers.emplace_back("Content-Type", "application/json");
    request.connect_timeout = std::chrono::seconds(10);
    request.total_timeout = std::chrono::seconds(60);
    // 20 * 1024 * 1024 is 20,971,520 bytes, the most that is accepted as a reply.
    request.max_reply_bytes = 20 * 1024 * 1024;
    // This is a view into token, so token must stay unchanged until the header has made its copy.
    // A blank token sends no X-API-Token header at all.
    const std::string_view trimmed_token = trim_white_space(token);
    if (!trimmed_token.empty()) {
        // Checked before anything is sent, and only when there is a token to protect. A refusal
        // looks to the caller like an engine that cannot be reached; the log holds the real
        // reason.
        if (!outgoing::credentials_may_travel(url)) {
            log::warn(nodl_target, "nodl-serve onbereikbaar ({}): {}", outgoing::url_for_log(url),
                      "token only sent over https or to a loopback host");
            co_return std::unexpected(http::validation_error(records::error_keys::nodl_unreachable));
        }
        request.headers.emplace_back("X-API-Token", std::string(trimmed_token));
    }

    auto reply = co_await outgoing::send_http_on(state.blocking, std::move(request));
    if (!reply) {
        // Once a response head has arrived the engine was reachable, so the caller gets the reason
        // behind the error key. A timeout is the exception: even after the head it counts as
        // unreachable, as does any failure before it.
        if (reply.error().head_received && !is_timeout(reply.error().message))
            co_return std::unexpected(
                http::validation_error(records::error_keys::nodl_failed_with_reason + reply.error().message));
        log::warn(nodl_target, "nodl-serve onbereikbaar ({}): {}", outgoing::url_for_log(url), reply.error().message);
        co_return std::unexpected(http::validation_error(records::error_keys::nodl_unreachable));
    }
    // Anything outside 200 to 299 is a failure, including a redirect that gets this far.
    if (reply->status < 200 || reply->status > 299) {
        std::string text;
        // The reply can hold any bytes, so it is made valid UTF-8 for the log. The caller gets the
        // bare error key without this text.
        append_utf8_lossy(text, reply->body);
        log::warn(nodl_target, "nodl-serve {} gaf {} {}: {}", path, reply->status, reason_phrase(reply->status), text);
        co_return std::unexpected(http::validation_error(records::error_keys::nodl_failed));
    }
    co_return std::move(reply->body);
}

namespace {

struct EngineSettings {
    std::string url;
    std::optional<std::string> token;  // none: the stored token cannot be opened, nothing may be sent
};

// Reads address and token in one go. The two token outcomes differ: an empty string means the
// request goes out without a token, none means no request may go out. The fallback for a failed
// read uses the empty string.
asio::awaitable<EngineSettings> engine_settings(const http::AppState& state, std::string company_id) {
    auto read = co_await state.pool->read([&](storage::Connection& conn) -> storage::Result<EngineSettings> {
        EngineSettings engine;
        engine.url = storage::read_setting(conn, company_id, keys::nodl_url);
        engine.token = outgoing::credential_for_use(state.secret_key,
                                                    storage::read_setting(conn, company_id, keys::nodl_api_token),
                                                    {.log_target = nodl_target,
                                                     .company_id = company_id,
                                                     .setting = keys::nodl_api_token.info.key,
                                                     .consequence = "nothing sent to nodl-serve"});
        return engine;
    });
    // No connection counts like failed reads: the defaults.
    co_return read ? std::move(*read) : EngineSettings{std::string(keys::nodl_url.info.default_value), ""};
}

// Gives the same key as an unreachable engine, so the caller cannot tell the two apart by the
// answer.
http::ApiError token_unreadable() { return http::validation_error(records::error_keys::nodl_unreachable); }

}  // namespace

asio::awaitable<ApiResult<std::string>> nodl_render_pdf(const http::AppState& state, std::string company_id,
                                                        nlohmann::json tmpl, nlohmann::json data) {
    const auto engine = co_await engine_settings(state, std::move(company_id));
    // Must come before *engine.token is used below, since dereferencing an empty optional is
    // undefined behaviour.
    if (!engine.token) co_return std::unexpected(token_unreadable());
    nlohmann::json body = nlohmann::json::object();
    body["template"] = std::move(tmpl);
    body["data"] = std::move(data);
    body["to"] = "pdf-ua";
    QV_CO_TRY(auto bytes, co_await nodl_render(state, engine.url, "render", *engine.token, body));
    // A success status does not prove that the body is a PDF. A 200 reply with a JSON message, for
    // example, stops here and is not passed on as a document.
    if (!bytes.starts_with("%PDF-"))
        co_return std::unexpected(http::validation_error(records::error_keys::nodl_failed));
    co_return bytes;
}

// Sends no "to" entry and does not inspect the reply: whatever body comes with a success status is
// returned.
asio::awaitable<ApiResult<std::string>> nodl_fill(const http::AppState& state, std::string company_id,
                                                  nlohmann::json tmpl, nlohmann::json data) {
    const auto engine = co_await engine_settings(state, std::move(company_id));
    if (!engine.token) co_return std::unexpected(token_unreadable());
    nlohmann::json body = nlohmann::json::object();
    body["template"] = std::move(tmpl);
    body["data"] = std::move(data);
    co_return co_await nodl_render(state, engine.url, "fill", *engine.token, body);
}

namespace {

// At nice 10, so that drawing yields the processors to the I/O threads.
void lower_render_priority() {
    // One flag per thread, so each render thread makes the system call once, at its first drawing.
    thread_local bool lowered = false;
    if (lowered) return;
    // Set before the call, so a refused change is not retried and the drawing goes on at the old
    // priority. On Linux the nice value belongs to a thread, hence the thread id and not the
    // process id.
    lowered = true;
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
}

}  // namespace

asio::awaitable<ApiResult<std::string>> render_off_io(const http::AppState& state,
                                                      std::function<std::expected<std::string, std::string>()> draw) {
    // Capturing by reference works because this frame, which owns draw, stays suspended until the
    // work is done. The priority call belongs inside the lambda: outside it would slow the calling
    // I/O thread.
    auto pdf = co_await run_blocking(state.render_pool->get_executor(), [&] {
        lower_render_priority();
        return draw();
    });
    if (pdf) co_return std::move(*pdf);
    log::error(pdf_target, "PDF tekenen mislukt: {}", pdf.error());
    // Wrapped in already_logged because the line above has written the log entry.
    co_return std::unexpected(http::already_logged(http::internal_error("PDF tekenen mislukt: " + pdf.error())));
}

namespace {

// Takes totals, recipient and IBAN from the loaded context, the same one the built-in renderer
// gets, and turns a rule error into an API error.
asio::awaitable<ApiResult<nlohmann::json>> engine_data(const Invoice& invoice, const DocumentContext& context) {
    auto data =
        nodl_document_data(invoice, context.totals, context.recipient_name, context.recipient_address, context.iban);
    if (!data) co_return std::unexpected(invoicing::invoice_error(data.error()));
    co_return std::move(*data);
}

}  // namespace

asio::awaitable<ApiResult<std::string>> render_document_pdf(const http::AppState& state, std::string company_id,
                                                            const Invoice& invoice) {
    // Loaded before the renderer is known, so a document with a faulty context fails the same way
    // on both routes.
    QV_CO_TRY(auto context, co_await load_document_context(state, company_id, invoice));
    const auto renderer = co_await state.pool->read([&](storage::Connection& conn) -> storage::Result<std::string> {
        return storage::Result<std::string>(storage::read_setting(conn, company_id, keys::pdf_renderer));
    });
    // A failed settings read also ends up at the built-in renderer. The comparison is exact:
    // "NODL" does not select the engine.
    if (renderer && *renderer == "nodl") {
        auto tmpl = co_await load_document_template(state, company_id, invoice.kind);
        QV_CO_TRY(auto data, co_await engine_data(invoice, context));
        co_return co_await nodl_render_pdf(state, company_id, std::move(tmpl), std::move(data));
    }
    auto input = invoice_pdf_input(invoice, context);
    if (!input) co_return std::unexpected(invoicing::invoice_error(input.error()));
    QV_CO_TRY(auto look, co_await load_pdf_appearance(*state.pool, company_id));
    // The lambda refers to input and look in this frame, so the drawing must be awaited here and
    // not started and left running.
    co_return co_await render_off_io(state, [&] { return render_invoice_pdf(*input, look); });
}

// Goes to the engine whatever the company's pdf_renderer setting says.
asio::awaitable<ApiResult<std::string>> document_nodl_file(const http::AppState& state, std::string company_id,
                                                           const Invoice& invoice) {
    QV_CO_TRY(auto context, co_await load_document_context(state, company_id, invoice));
    auto tmpl = co_await load_document_template(state, company_id, invoice.kind);
    QV_CO_TRY(auto data, co_await engine_data(invoice, context));
    co_return co_await nodl_fill(state, company_id, std::move(tmpl), std::move(data));
}

}  // namespace quorvane::documents
