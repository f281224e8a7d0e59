/*
 * Reads and writes the rows of `companies`. The Stored mapping ties the two columns to Company's
 * members, and the column list, the insert statements and their parameters are derived from it.
 * The listing runs a read of its own on the pool; the other functions work on the caller's
 * connection, so their writes share its transaction.
 */
#include "access/company_store.hpp"

#include <fmt/format.h>

#include "access/service.hpp"
#include "common/try.hpp"
#include "storage/pool.hpp"
#include "storage/stored_record.hpp"

template <>
struct quorvane::storage::Stored<quorvane::access::Company> {
    using T = access::Company;
    static constexpr std::string_view table = "companies";
    static constexpr std::size_t keys = 1;
    static constexpr auto columns = std::tuple{column("id", &T::id), column("name", &T::name)};
};

namespace quorvane::access {
namespace {

using storage::Connection;
using storage::Result;

}  // namespace

boost::asio::awaitable<Result<std::vector<Company>>> select_companies(storage::Pool& pool) {
    static const std::string sql =
        fmt::format("SELECT {} FROM companies WHERE id <> 'system' ORDER BY name", storage::column_list<Company>());
    co_return co_await pool.read([&](Connection& conn) { return storage::read_rows<Company>(conn, sql); });
}

Result<bool> insert_company(Connection& conn, const Company& company) {
    static const std::string insert = storage::insert_sql<Company>();
    // Looking first makes a taken id an answer instead of an error: add_company retries with a new
    // id on false but gives up on an error. It calls this inside a transaction, which holds the
    // look and the insert together.
    QV_TRY(const auto taken, conn.fetch_optional("SELECT 1 FROM companies WHERE id = ?1", {company.id}));
    if (taken) return false;
    QV_CHECK(conn.execute(insert, storage::params_of(company)));
    return true;
}

Result<void> insert_company_if_missing(Connection& conn, std::string_view id, std::string_view name) {
    static const std::string insert = storage::insert_sql<Company>({}, "INSERT OR IGNORE");
    // Filled by position: Company must keep id before name, or the two texts swap without a
    // compile error.
    QV_CHECK(conn.execute(insert, storage::params_of(Company{std::string(id), std::string(name)})));
    return {};
}

Result<std::optional<std::string>> company_name(Connection& conn, std::string_view company_id) {
    return storage::read_value<std::string>(conn, "SELECT name FROM companies WHERE id = ?1", {company_id}, "companies",
                                            "name", company_id);
}

Result<void> rename_company(Connection& conn, std::string_view company_id, std::string_view name) {
    QV_CHECK(conn.execute("UPDATE companies SET name = ?2 WHERE id = ?1", {company_id, name}));
    return {};
}

}  // namespace quorvane::access
