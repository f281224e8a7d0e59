/*
 * Loads an integration, dispatches its run to the provider's connector, and carries the HTTP
 * exchanges and counts those connectors rely on. load_integration comes first: its
 * LoadedIntegration supplies the configuration, credentials and application state to the later
 * calls. provider_get and provider_check both go through exchange and connector_request, so syncs
 * and connection tests share the transport check, the timeout and the status test. Failures travel
 * as http::ApiError values, and RunTally turns a run's counts into its outcome.
 */
#include "connectors/sync.hpp"

#include <fmt/format.h>

#include "common/blocking.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "connectors/catalog_rules.hpp"
#include "connectors/integration_store.hpp"
#include "connectors/lightspeed.hpp"
#include "connectors/mollie.hpp"
#include "connectors/request_rules.hpp"
#include "connectors/shopify.hpp"
#include "connectors/stripe.hpp"
#include "connectors/value_rules.hpp"
#include "connectors/woocommerce.hpp"
#include "outgoing/call.hpp"
#include "outgoing/credential.hpp"
#include "records/error_catalogue.hpp"
#include "storage/operations.hpp"

namespace quorvane::connectors {
namespace {

namespace asio = boost::asio;

// Set as the total timeout of each exchange, so it applies per request: a run of ten pages may
// take ten times as long.
constexpr std::chrono::seconds exchange_timeout{20};
// At most this many refusals are named in a note; the count says the rest.
constexpr std::size_t named_refusals = 10;

// The third argument of parse turns exceptions off, so bad text comes back as a discarded value
// and is replaced by {}. Reads through member_text then give "" instead of failing. Valid JSON
// that is no object, such as [1], is returned as it is.
nlohmann::json parsed_or_empty(std::string_view text) {
    auto value = nlohmann::json::parse(text, nullptr, false);
    return value.is_discarded() ? nlohmann::json::object() : value;
}

// The refusal to run with stored credentials that the installation key does not
// open. The key is that of an unreachable provider; the reason goes to the run's note.
http::ApiError credentials_unreadable() {
    // The reason travels in `id`, from where failure_note puts it in brackets behind the key.
    auto error = http::validation_error(records::error_keys::connector_unreachable);
    error.id = "opgeslagen inloggegevens zijn met de sleutel van deze installatie niet te lezen";
    return error;
}

// The revealed credentials parsed; {} when none are stored or they do not parse.
asio::awaitable<http::ApiResult<nlohmann::json>> load_credentials(const http::AppState& state,
                                                                  const std::string& company_id,
                                                                  const std::string& integration_id) {
    auto stored = co_await get_integration_credentials(*state.pool, company_id, integration_id);
    if (!stored || !*stored || is_blank(**stored)) co_return nlohmann::json::object();
    const std::string setting = "credentials of integration " + integration_id;
    auto opened = outgoing::credential_for_use(state.secret_key, **stored,
                                               {.log_target = "quorvane_api::connectors",
                                                .company_id = company_id,
                                                .setting = setting,
                                                .consequence = "nothing sent to the provider"});
    // Stored credentials that do not open end the load here instead of becoming {}, which would
    // let a run go on with empty credentials.
    if (!opened) co_return std::unexpected(credentials_unreadable());
    co_return parsed_or_empty(*opened);
}

// The refusal to send credentials over plain http to another machine. The key is
// that of an unreachable provider; the reason goes to the run's note.
http::ApiError plain_http_refused() {
    auto error = http::validation_error(records::error_keys::connector_unreachable);
    error.id = "https vereist voor inloggegevens";
    return error;
}

http::ApiResult<outgoing::HttpClientRequest> connector_request(ProviderRequest request, std::size_t max_reply_bytes) {
    if (!outgoing::credentials_may_travel(request.url)) {
        if (request.url.starts_with("http://")) return std::unexpected(plain_http_refused());
        return std::unexpected(http::validation_error(records::error_keys::connector_unreachable));
    }
    outgoing::HttpClientRequest out{
        .method = "GET", .url = std::move(request.url), .headers = std::move(request.headers)};
    out.total_timeout = exchange_timeout;
    out.max_reply_bytes = max_reply_bytes;
    return out;
}

asio::awaitable<http::ApiResult<outgoing::HttpClientReply>> exchange(const LoadedIntegration& integration,
                                                                     ProviderRequest request,
                                                                     std::size_t max_reply_bytes) {
    QV_CO_TRY(auto outgoing, connector_request(std::move(request), max_reply_bytes));
    auto reply = co_await outgoing::send_http_on(integration.state->blocking, std::move(outgoing));
    // `head_received` separates the two failures: an answer that began and broke off is a bad
    // response, one that never began means unreachable.
    if (!reply) {
        co_return std::unexpected(http::validation_error(reply.error().head_received
                                                             ? records::error_keys::connector_bad_response
                                                             : records::error_keys::connector_unreachable));
    }
    // A 302 counts as a failure just as a 401 or 500 does, and the reply is dropped with it.
    if (reply->status < 200 || reply->status > 299)
        co_return std::unexpected(http::validation_error(records::error_keys::connector_test_failed));
    co_return std::move(*reply);
}

}  // namespace

std::string config_text(const LoadedIntegration& integration, std::string_view name) {
    return member_text(integration.config, name);
}

std::string credential_text(const LoadedIntegration& integration, std::string_view name) {
    return member_text(integration.credentials, name);
}

asio::awaitable<http::ApiResult<LoadedIntegration>> load_integration(const http::AppState& state,
                                                                     std::string company_id,
                                                                     std::string integration_id) {
    QV_CO_TRY(auto row, co_await storage::read(*state.pool, get_integration, company_id, integration_id));
    if (!row) co_return std::unexpected(http::not_found("Integration", integration_id));
    // Checked before the credentials are read, so a provider text that does not parse is refused
    // without touching them.
    if (!parse_provider(row->provider))
        co_return std::unexpected(http::validation_error(records::error_keys::connector_not_implemented));
    QV_CO_TRY(auto credentials, co_await load_credentials(state, company_id, integration_id));
    // Holds a pointer to `state`, not a copy, so the AppState must outlive the loaded integration
    // and each run made with it.
    LoadedIntegration loaded{.provider = row->provider,
                             .company_id = company_id,
                             .id = integration_id,
                             .last_cursor = row->last_cursor,
                             .config = parsed_or_empty(row->config_json),
                             .credentials = std::move(credentials),
                             .state = &state};
    co_return loaded;
}

asio::awaitable<http::ApiResult<SyncOutcome>> run_connector_sync(const LoadedIntegration& integration) {
    const auto provider = parse_provider(integration.provider);
    if (!provider) co_return std::unexpected(http::validation_error(records::error_keys::connector_not_implemented));
    switch (*provider) {
        case Provider::woocommerce:
            co_return co_await sync_woocommerce(integration);
        case Provider::shopify:
            co_return co_await sync_shopify(integration);
        case Provider::lightspeed:
            co_return co_await sync_lightspeed(integration);
        case Provider::mollie:
            co_return co_await sync_mollie(integration);
        case Provider::stripe:
            co_return co_await sync_stripe(integration);
    }
    // Reached when the enum holds a value outside the cases above; it keeps the coroutine from
    // ending without a result.
    co_return std::unexpected(http::validation_error(records::error_keys::connector_not_implemented));
}

asio::awaitable<http::ApiResult<nlohmann::json>> provider_get(const LoadedIntegration& integration,
                                                              ProviderRequest request) {
    // The reply limit is 16 MiB (16,777,216 bytes). `reply` stays in this coroutine's frame while
    // the blocking task parses it, which is why the lambda may capture it by reference.
    QV_CO_TRY(const auto reply, co_await exchange(integration, std::move(request), 16 * 1024 * 1024));
    // A page of a few megabytes is parsed off the I/O threads.
    auto body = co_await run_blocking(integration.state->blocking,
                                      [&] { return nlohmann::json::parse(reply.body, nullptr, false); });
    if (body.is_discarded())
        co_return std::unexpected(http::validation_error(records::error_keys::connector_bad_response));
    co_return body;
}

asio::awaitable<http::ApiResult<void>> provider_check(const LoadedIntegration& integration, ProviderRequest request) {
    // Asks with a reply limit of 0, since the body has no use here; the status test in exchange
    // decides the result.
    QV_CO_CHECK(co_await exchange(integration, std::move(request), 0));
    co_return http::ApiResult<void>{};
}

http::ApiResult<std::string> shop_base_url(const LoadedIntegration& integration) {
    auto base = config_text(integration, "base_url");
    // A text of spaces gives the same error as an absent or non-text `base_url`. Other texts are
    // returned as they stand, untrimmed.
    if (is_blank(base))
        return std::unexpected(http::validation_error(records::error_keys::connector_base_url_required));
    return base;
}

void RunTally::refused(std::string_view reference, std::string_view reason) {
    ++skipped_;
    refusals_.push_back(fmt::format("{} ({})", reference, reason));
}

// With 3 processed orders and 12 refusals, the note reads "3 orders; overgeslagen: ", then ten
// entries parted by commas, then " en 2 meer". Records passed to skipped() raise the count but
// leave no trace in the note.
SyncOutcome RunTally::outcome(std::string_view what, std::optional<std::string> cursor) const {
    std::string note = fmt::format("{} {}", processed_, what);
    if (!refusals_.empty()) {
        note += "; overgeslagen: ";
        for (std::size_t i = 0; i < refusals_.size() && i < named_refusals; ++i) note += (i ? ", " : "") + refusals_[i];
        if (refusals_.size() > named_refusals) note += fmt::format(" en {} meer", refusals_.size() - named_refusals);
    }
    return {.processed = processed_, .skipped = skipped_, .note = std::move(note), .cursor = std::move(cursor)};
}

// Apply this to errors of the imports. The provider errors made in provider_get and exchange are
// of the validation kind too, so the kind alone does not tell them from a record's own refusal.
bool is_record_refusal(const http::ApiError& error) { return error.kind == http::ApiError::Kind::validation; }

// A refusal of plain http reads as its key followed by "(https vereist voor inloggegevens)";
// without an `id` the text stands alone.
std::string failure_note(const http::ApiError& error) {
    if (error.kind != http::ApiError::Kind::validation) return http::debug_text(error);
    return error.id.empty() ? error.text : fmt::format("{} ({})", error.text, error.id);
}

}  // namespace quorvane::connectors
