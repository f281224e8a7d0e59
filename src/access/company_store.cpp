#include "access/company_store.hpp"

#include "storage/pool.hpp"
#include "storage/seeding.hpp"

namespace quorvane::access {
namespace {

// Random ids of 32 bits clash about once in four billion creations; a run of
// clashes this long means the generator is broken, not unlucky.
constexpr int max_id_tries = 8;

}  // namespace

boost::asio::awaitable<storage::Result<std::vector<CompanyRow>>> select_companies(storage::Pool& pool) {
    co_return co_await pool.run([](storage::Connection& conn) -> storage::Result<std::vector<CompanyRow>> {
        auto rows = conn.fetch_all("SELECT id, name FROM companies WHERE id <> 'system' ORDER BY name");
        if (!rows) return std::unexpected(rows.error());
        std::vector<CompanyRow> companies;
        companies.reserve(rows->size());
        for (const auto& row : *rows) companies.push_back({row.text(0), row.text(1)});
        return companies;
    });
}

storage::Result<bool> insert_company(storage::Connection& conn, std::string_view id, std::string_view name) {
    auto taken = conn.fetch_optional("SELECT 1 FROM companies WHERE id = ?1", {id});
    if (!taken) return std::unexpected(taken.error());
    if (*taken) return false;
    if (auto inserted = conn.execute("INSERT INTO companies (id, name) VALUES (?1, ?2)", {id, name}); !inserted)
        return std::unexpected(inserted.error());
    if (auto seeded = seed_dunning_defaults(conn, id); !seeded) return std::unexpected(seeded.error());
    return true;
}

boost::asio::awaitable<storage::Result<std::string>> store_new_company(storage::Pool& pool, std::string name,
                                                           std::function<std::string()> new_id) {
    for (int attempt = 0; attempt < max_id_tries; ++attempt) {
        std::string id = new_id();
        auto created = co_await pool.transaction([&](storage::Connection& conn) { return insert_company(conn, id, name); });
        if (!created) co_return std::unexpected(created.error());
        if (*created) co_return id;
    }
    co_return storage::storage_error(storage::StorageError::Kind::other, "no free company id");
}

}  // namespace quorvane::access
