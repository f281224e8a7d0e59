#include "access/company_store.hpp"

#include <fmt/format.h>

#include "access/service.hpp"
#include "common/try.hpp"
#include "storage/pool.hpp"
#include "storage/row_reader.hpp"

namespace quorvane::access {
namespace {

using storage::Connection;
using storage::Result;

constexpr std::string_view company_columns = "id, name";

Result<Company> company_from_row(const storage::Row& row) {
    storage::RowReader read(row, "companies");
    Company company;
    company.id = read.text("id");
    company.name = read.text("name");
    QV_CHECK(read.status());
    return company;
}

}  // namespace

boost::asio::awaitable<Result<std::vector<Company>>> select_companies(storage::Pool& pool) {
    static const std::string sql =
        fmt::format("SELECT {} FROM companies WHERE id <> 'system' ORDER BY name", company_columns);
    co_return co_await pool.read([&](Connection& conn) -> Result<std::vector<Company>> {
        QV_TRY(const auto rows, conn.fetch_all(sql));
        std::vector<Company> companies;
        companies.reserve(rows.size());
        for (const auto& row : rows) {
            QV_TRY(auto company, company_from_row(row));
            companies.push_back(std::move(company));
        }
        return companies;
    });
}

Result<bool> insert_company(Connection& conn, const Company& company) {
    static const std::string insert = fmt::format("INSERT INTO companies ({}) VALUES (?1, ?2)", company_columns);
    QV_TRY(const auto taken, conn.fetch_optional("SELECT 1 FROM companies WHERE id = ?1", {company.id}));
    if (taken) return false;
    QV_CHECK(conn.execute(insert, {company.id, company.name}));
    return true;
}

Result<void> insert_company_if_missing(Connection& conn, std::string_view id, std::string_view name) {
    static const std::string insert =
        fmt::format("INSERT OR IGNORE INTO companies ({}) VALUES (?1, ?2)", company_columns);
    QV_CHECK(conn.execute(insert, {id, name}));
    return {};
}

Result<std::optional<std::string>> company_name(Connection& conn, std::string_view company_id) {
    QV_TRY(auto row, conn.fetch_optional("SELECT name FROM companies WHERE id = ?1", {company_id}));
    if (!row) return std::optional<std::string>{};
    storage::RowReader read(*row, "companies");
    auto name = read.text("name");
    QV_CHECK(read.status());
    return std::optional<std::string>(std::move(name));
}

Result<void> rename_company(Connection& conn, std::string_view company_id, std::string_view name) {
    QV_CHECK(conn.execute("UPDATE companies SET name = ?2 WHERE id = ?1", {company_id, name}));
    return {};
}

}  // namespace quorvane::access
