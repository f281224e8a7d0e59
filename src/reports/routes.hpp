#pragma once
// The routes of the reports (/api/v1/reports/*), the CSV exports
// (/api/v1/export/*) and the dashboard (/api/v1/dashboard/*); read-only.
#include "http/router.hpp"

namespace quorvane::reports {

http::Router routes();

}  // namespace quorvane::reports
