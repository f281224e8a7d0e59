#pragma once
// One configured connection to an outside system (table `integrations`). The
// protected credentials are not part of the record; whoever needs them reads
// `credentials_enc` with a statement of its own.
//
//   QV_CO_TRY(auto integration, co_await get_integration(pool, company, id));  // none: no such one
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/connection.hpp"
#include "storage/error.hpp"
#include "storage/pool.hpp"

namespace quorvane::integration {

// A row of table `integrations`, without its company and credentials.
struct Integration {
    std::string id;
    std::string provider;
    std::string name;
    std::string config_json;
    bool active = true;  // the stored integer is not 0
    std::int64_t sync_interval_minutes = 0;
    std::optional<std::string> last_cursor;
    std::optional<std::string> last_sync_at;
    std::optional<std::string> last_status;
    std::optional<std::string> last_note;
    std::string created_at;
};

// The company's integration of that id, or none (another company's id gives none).
storage::Result<std::optional<Integration>> get_integration(storage::Connection& conn, std::string_view company_id,
                                                            std::string_view integration_id);
boost::asio::awaitable<storage::Result<std::optional<Integration>>> get_integration(storage::Pool& pool,
                                                                                    std::string company_id,
                                                                                    std::string integration_id);

// The company's integrations, newest created first.
storage::Result<std::vector<Integration>> list_integrations(storage::Connection& conn, std::string_view company_id);
boost::asio::awaitable<storage::Result<std::vector<Integration>>> list_integrations(storage::Pool& pool,
                                                                                    std::string company_id);

}  // namespace quorvane::integration
