#include "bank/service.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include "bank/camt053_rules.hpp"
#include "bank/store.hpp"
#include "common/blocking.hpp"
#include "common/heap_bytes.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "http/company.hpp"
#include "http/made_room.hpp"
#include "records/error_catalogue.hpp"

namespace quorvane::bank {
namespace {

using storage::Connection;

// What an import takes into its writer's turn: the statement's account, its
// number of lines, and the lines as the text its INSERT binds.
struct StatementRows {
    std::optional<std::string> account_iban;
    std::size_t lines = 0;
    std::string rows;
};

// The upload read into its lines, and they into the text the turn stores; the
// lines are gone once the text is made. Off the I/O threads: an upload of up to
// 2 MiB is read.
std::expected<StatementRows, std::string_view> rows_of(std::string_view upload) {
    auto statement = parse_bank_statement(upload);
    if (!statement) return std::unexpected(statement.error());
    return StatementRows{std::move(statement->account_iban), statement->lines.size(),
                         statement->lines.empty() ? std::string() : bank_entry_rows(statement->lines)};
}

// What the rows hold, and what storing them takes beside them in the turn.
std::size_t rows_bytes(const StatementRows& rows) {
    return quorvane::heap_bytes(rows.rows) + bank_entry_rows_reading(rows.rows);
}

// The statement row and every new line in one transaction: a failure leaves
// nothing of the file behind, and importing it again starts afresh.
http::ApiResult<StatementImport> store_statement(Connection& conn, const std::string& company_id,
                                                 const StatementRows& statement,
                                                 const std::optional<std::string>& filename) {
    StatementImport result{.account_iban = statement.account_iban, .imported = 0, .skipped = 0, .statement_id = {}};
    QV_TRY(result.statement_id, insert_bank_statement(conn, company_id, statement.account_iban, filename));
    QV_TRY(const std::int64_t stored, insert_bank_entries(conn, company_id, result.statement_id, statement.rows));
    result.imported = static_cast<std::int32_t>(stored);
    result.skipped = static_cast<std::int32_t>(statement.lines) - result.imported;
    return result;
}

}  // namespace

boost::asio::awaitable<http::ApiResult<StatementImport>> import_bank_statement(const http::AppState& state,
                                                                               records::bankimport::ImportBody body,
                                                                               http::BodyReader* room) {
    const std::string company_id = http::company_or_default(body.company_id);
    if (is_blank(body.content))
        co_return std::unexpected(http::validation_error(records::error_keys::bankimport_empty));
    // Reading the upload takes several times the upload; what it leaves, the text
    // the turn stores and what storing it takes, holds room in its stead until the
    // import is answered.
    using Read = std::expected<StatementRows, std::string_view>;
    const auto read = [&]() -> boost::asio::awaitable<Read> {
        co_return co_await run_blocking(state.blocking, [&] { return rows_of(body.content); });
    };
    const std::size_t upload = room ? room->held() : 0;
    auto made = co_await http::made_in_room(room, upload + reading_bytes(body.content), read,
                                            [&](const Read& rows) { return upload + (rows ? rows_bytes(*rows) : 0); });
    if (!made) co_return std::unexpected(http::server_busy("no room for the statement's lines"));
    auto& statement = *made;
    if (!statement) co_return std::unexpected(http::validation_error(std::string(statement.error())));
    if (statement->lines == 0) co_return std::unexpected(http::validation_error(records::error_keys::bankimport_empty));
    // The upload is not needed any more: its room goes with it.
    body.content = std::string();
    if (room) room->hold(rows_bytes(*statement));

    // A large statement takes a turn of its own, and the small writes waiting
    // beside it go next.
    const auto entries = static_cast<std::int64_t>(statement->lines);
    co_return co_await state.pool->transaction_of(
        entries, [&](Connection& conn) { return store_statement(conn, company_id, *statement, body.filename); });
}

}  // namespace quorvane::bank
