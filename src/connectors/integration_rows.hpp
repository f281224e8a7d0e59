#pragma once
// What a row of table `integrations` (a configured connection to an outside
// system) and of table `integration_runs` (one synchronisation run) reads as.
// The store (integration_store.hpp) gives them; connectors/service.hpp hands
// them to other areas.
#include <cstdint>
#include <optional>
#include <string>

namespace quorvane::connectors {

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

// One run of table `integration_runs` as the history shows it.
struct IntegrationRun {
    std::string started_at;
    std::string finished_at;
    std::string status;
    std::int64_t processed = 0;
    std::int64_t skipped = 0;
    std::optional<std::string> note;
};

// An integration whose scheduled synchronisation is due.
struct DueIntegration {
    std::string company_id;
    std::string id;
    std::string provider;
};

}  // namespace quorvane::connectors
