#include "access/company_store.hpp"

#include <fmt/format.h>

#include "common/try.hpp"
#include "storage/pool.hpp"
#include "storage/row_reader.hpp"
#include "storage/seeding.hpp"

namespace quorvane::access {
namespace {

using storage::Connection;
using storage::Result;

constexpr std::string_view company_columns = "id, name";

// Random ids of 32 bits clash about once in four billion creations; a run of
// clashes this long means the generator is broken, not unlucky.
constexpr int max_id_tries = 8;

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
    co_return co_await pool.run([&](Connection& conn) -> Result<std::vector<Company>> {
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
    QV_CHECK(seed_dunning_defaults(conn, company.id));
    return true;
}

// The job captures by reference: the coroutine frame outlives it.
boost::asio::awaitable<Result<std::string>> store_new_company(storage::Pool& pool, std::string name,
                                                              std::function<std::string()> new_id) {
    for (int attempt = 0; attempt < max_id_tries; ++attempt) {
        const Company company{.id = new_id(), .name = name};
        QV_CO_TRY(const bool created,
                  co_await pool.transaction([&](Connection& conn) { return insert_company(conn, company); }));
        if (created) co_return company.id;
    }
    co_return storage::storage_error(storage::StorageError::Kind::other, "no free company id");
}

}  // namespace quorvane::access
