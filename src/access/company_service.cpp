#include "access/company_service.hpp"

#include "access/company_store.hpp"
#include "common/ids.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "records/error_catalogue.hpp"
#include "storage/pool.hpp"

namespace quorvane::access {
namespace {

// Random ids of 32 bits clash about once in four billion creations; a run of
// clashes this long means the generator is broken, not unlucky.
constexpr int max_id_tries = 8;

}  // namespace

std::string new_company_id() { return "adm-" + new_uuid_hex().substr(0, 8); }

boost::asio::awaitable<http::ApiResult<std::vector<Company>>> load_companies(storage::Pool& pool) {
    co_return co_await select_companies(pool);
}

// The job captures by reference: the coroutine frame outlives it.
boost::asio::awaitable<http::ApiResult<Company>> add_company(storage::Pool& pool, std::string name, CompanySeeding seed,
                                                             std::function<std::string()> new_id) {
    const std::string trimmed(trim_white_space(name));
    if (trimmed.empty()) co_return std::unexpected(http::validation_error(records::error_keys::company_name_required));
    for (int attempt = 0; attempt < max_id_tries; ++attempt) {
        const Company company{.id = new_id(), .name = trimmed};
        QV_CO_TRY(const bool created,
                  co_await pool.transaction([&](storage::Connection& conn) -> storage::Result<bool> {
                      QV_TRY(const bool stored, insert_company(conn, company));
                      if (stored) QV_CHECK(seed(conn, company.id));
                      return stored;
                  }));
        if (created) co_return company;
    }
    co_return storage::storage_error(storage::StorageError::Kind::other, "no free company id");
}

}  // namespace quorvane::access
