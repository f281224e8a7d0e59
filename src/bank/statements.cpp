#include "bank/service.hpp"

#include <cstdint>

#include "bank/camt053_rules.hpp"
#include "bank/store.hpp"
#include "common/blocking.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "http/company.hpp"
#include "http/made_room.hpp"
#include "records/error_catalogue.hpp"

namespace quorvane::bank {
namespace {

using storage::Connection;

// The statement row and every new line in one transaction: a failure leaves
// nothing of the file behind, and importing it again starts afresh.
http::ApiResult<StatementImport> store_statement(Connection& conn, const std::string& company_id,
                                                 const ParsedStatement& statement,
                                                 const std::optional<std::string>& filename) {
    StatementImport result{.account_iban = statement.account_iban, .imported = 0, .skipped = 0, .statement_id = {}};
    QV_TRY(result.statement_id, insert_bank_statement(conn, company_id, statement.account_iban, filename));
    QV_TRY(const std::int64_t stored, insert_bank_entries(conn, company_id, result.statement_id, statement.lines));
    result.imported = static_cast<std::int32_t>(stored);
    result.skipped = static_cast<std::int32_t>(statement.lines.size()) - result.imported;
    return result;
}

}  // namespace

boost::asio::awaitable<http::ApiResult<StatementImport>> import_bank_statement(const http::AppState& state,
                                                                               records::bankimport::ImportBody body,
                                                                               http::BodyReader* room) {
    const std::string company_id = http::company_or_default(body.company_id);
    if (is_blank(body.content))
        co_return std::unexpected(http::validation_error(records::error_keys::bankimport_empty));
    // An upload of up to 2 MiB is read off the I/O threads, into lines that take
    // several times the upload; they hold room beside it while the import waits for
    // its turn.
    using Parsed = std::expected<ParsedStatement, std::string_view>;
    const auto parse = [&]() -> boost::asio::awaitable<Parsed> {
        co_return co_await run_blocking(state.blocking, [&] { return parse_bank_statement(body.content); });
    };
    const std::size_t upload = room ? room->held() : 0;
    auto parsed = co_await http::made_in_room(room, upload + reading_bytes(body.content), parse, [&](const Parsed& lines) {
        return upload + (lines ? heap_bytes(*lines) : 0);
    });
    if (!parsed) co_return std::unexpected(http::server_busy("no room for the statement's lines"));
    auto& statement = *parsed;
    if (!statement) co_return std::unexpected(http::validation_error(std::string(statement.error())));
    if (statement->lines.empty())
        co_return std::unexpected(http::validation_error(records::error_keys::bankimport_empty));

    // A large statement takes a turn of its own, and the small writes waiting
    // beside it go next.
    const auto entries = static_cast<std::int64_t>(statement->lines.size());
    co_return co_await state.pool->transaction_of(
        entries, [&](Connection& conn) { return store_statement(conn, company_id, *statement, body.filename); });
}

}  // namespace quorvane::bank
